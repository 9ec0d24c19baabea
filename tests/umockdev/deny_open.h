#pragma once

// From now on open(2) of `path` fails with errno `err`; a null path lets every open through.
void DenyOpen(const char* path, int err);
