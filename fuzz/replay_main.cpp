// Without libFuzzer (gcc builds, the sanitizer build of the tests): runs a target over the
// files and folders named on the command line, so the corpus is a regression test too.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Defined by the fuzz target linked in with this main; C linkage gives both sides the same symbol
// name.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Replaces what the vector held, so one buffer can serve a whole run. An empty file is a valid
// input and gives zero bytes.
bool ReadAll(const std::string& path, std::vector<uint8_t>* bytes)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    bytes->clear();
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + n);
    fclose(f);
    return true;
}

// Depth first: a folder calls this again for each entry, and anything that is not a folder is
// added as a file.
void Collect(const std::string& path, std::vector<std::string>* files)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        files->push_back(path);
        return;
    }
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return;
    while (dirent* e = readdir(dir)) {
        // A folder lists itself and its parent too; following them would make the recursion
        // circle.
        std::string name = e->d_name;
        if (name != "." && name != "..")
            Collect(path + "/" + name, files);
    }
    closedir(dir);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i)
        Collect(argv[i], &files);
    // readdir promises no order, so sorting keeps runs comparable.
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        fprintf(stderr, "no inputs\n");
        return 1;
    }
    std::vector<uint8_t> bytes;
    for (const std::string& f : files) {
        if (!ReadAll(f, &bytes)) {
            fprintf(stderr, "cannot read %s\n", f.c_str());
            return 1;
        }
        // A failed FUZZ_CHECK aborts inside this call, so the final count is printed only after
        // the last input has returned.
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    printf("%zu inputs replayed\n", files.size());
    return 0;
}
