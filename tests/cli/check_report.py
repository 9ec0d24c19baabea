#!/usr/bin/env python3
"""Checks a page of hidbench-cli report --html as people get it.

check_report.py page.html PASSES FAILS OUT.png
    The page stands alone (no script, no file or address it loads), holds its sections
    and one inline SVG chart, and the chart drawn by librsvg (Debian's librsvg2-2, through
    its C interface) has the size it declares, with green and red bars whose areas are in
    the ratio of the readers that passed and failed (PASSES to FAILS). The drawing goes to
    OUT.png.

check_report.py --chromium page.html OUT.png
    The page drawn by headless Chromium: the screenshot has the window's size, and the
    chart's bars are in it. Exit code 77 when Chromium is not installed.

Prints "ok" and exits 0 when every check passes.
"""
import ctypes
import html.parser
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

PASS = (0x2E, 0x9D, 0x4F)
FAIL = (0xD9, 0x45, 0x3B)


def close(pixel, colour):
    return all(abs(a - b) <= 24 for a, b in zip(pixel, colour))


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags = []
        self.loads = []
        self.ids = []
        self.style = ""
        self.in_style = False
        self.rows = 0
        self.svgs = []

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        a = dict(attrs)
        for name in ("src", "href", "srcset", "data", "poster", "action"):
            if name in a:
                self.loads.append((tag, name, a[name]))
        if tag == "link":
            self.loads.append((tag, "link", a))
        if "id" in a:
            self.ids.append(a["id"])
        if tag == "style":
            self.in_style = True
        if tag == "tr":
            self.rows += 1
        if tag == "svg":
            self.svgs.append(a)

    def handle_endtag(self, tag):
        if tag == "style":
            self.in_style = False

    def handle_data(self, data):
        if self.in_style:
            self.style += data


def check_page(text):
    page = Page()
    page.feed(text)
    page.close()
    assert text.startswith("<!DOCTYPE html>"), text[:40]
    for tag in ("script", "img", "iframe", "object", "embed", "link", "base"):
        assert tag not in page.tags, "the page has a <%s>" % tag
    assert not page.loads, "the page loads something: %r" % page.loads
    assert "url(" not in page.style and "@import" not in page.style, page.style
    assert not re.search(r"\son\w+\s*=", text, re.I), "an event handler attribute"
    for section in ("tally", "hourly", "failures", "gid", "records"):
        assert section in page.ids, "no section %s: %r" % (section, page.ids)
    assert [s.get("id") for s in page.svgs] == ["chart"], page.svgs
    return page


def check_scale(svg):
    """The scale's labels lie on one straight line of whole readers, and each bar is a whole
    number of readers on that scale."""
    labels = [(int(v), float(y) - 4) for y, v in re.findall(r'<text class="scale" x="[\d.]+" y="([\d.]+)"[^>]*>(\d+)</text>', svg)]
    assert len(labels) >= 2, labels
    (v0, y0), (v1, y1) = labels[0], labels[-1]
    per = (y0 - y1) / (v1 - v0)
    for v, y in labels:
        assert abs(y0 - (v - v0) * per - y) < 0.6, "label %d at %.1f, off the scale %r" % (v, y, labels)
    steps = {b - a for (a, _), (b, _) in zip(labels, labels[1:])}
    assert len(steps) == 1, "uneven scale %r" % labels
    for height in re.findall(r'<rect class="(?:pass|fail)" [^>]*height="([\d.]+)"', svg):
        readers = float(height) / per
        assert abs(readers - round(readers)) < 0.02 and round(readers) >= 1, "a bar of %.2f readers" % readers


def chart_of(text):
    m = re.search(r"<svg id=\"chart\".*?</svg>", text, re.S)
    assert m, "no chart"
    return m.group(0).encode("utf-8")


def render_svg(svg, out_png):
    """The chart drawn by librsvg onto a cairo image: (width, height, rows of RGB)."""
    rsvg = ctypes.CDLL("librsvg-2.so.2")
    cairo = ctypes.CDLL("libcairo.so.2")
    rsvg.rsvg_handle_new_from_data.restype = ctypes.c_void_p
    rsvg.rsvg_handle_new_from_data.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_void_p]
    rsvg.rsvg_handle_get_dimensions.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    rsvg.rsvg_handle_render_cairo.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    cairo.cairo_image_surface_create.restype = ctypes.c_void_p
    cairo.cairo_create.restype = ctypes.c_void_p
    cairo.cairo_create.argtypes = [ctypes.c_void_p]
    cairo.cairo_image_surface_get_data.restype = ctypes.POINTER(ctypes.c_ubyte)
    cairo.cairo_image_surface_get_data.argtypes = [ctypes.c_void_p]
    cairo.cairo_image_surface_get_stride.argtypes = [ctypes.c_void_p]
    cairo.cairo_surface_flush.argtypes = [ctypes.c_void_p]
    cairo.cairo_surface_write_to_png.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    cairo.cairo_destroy.argtypes = [ctypes.c_void_p]
    cairo.cairo_surface_destroy.argtypes = [ctypes.c_void_p]

    class Dimensions(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("em", ctypes.c_double), ("ex", ctypes.c_double)]

    handle = rsvg.rsvg_handle_new_from_data(svg, len(svg), None)
    assert handle, "librsvg does not take the chart"
    dim = Dimensions()
    rsvg.rsvg_handle_get_dimensions(handle, ctypes.byref(dim))
    surface = cairo.cairo_image_surface_create(0, dim.width, dim.height)  # CAIRO_FORMAT_ARGB32
    cr = cairo.cairo_create(surface)
    assert rsvg.rsvg_handle_render_cairo(handle, cr), "librsvg could not draw the chart"
    cairo.cairo_surface_flush(surface)
    data = cairo.cairo_image_surface_get_data(surface)
    stride = cairo.cairo_image_surface_get_stride(surface)
    raw = ctypes.string_at(data, stride * dim.height)
    rows = []
    for y in range(dim.height):
        line = raw[y * stride:y * stride + 4 * dim.width]
        # Native-endian ARGB: B, G, R, A in memory here.
        rows.append([(line[i + 2], line[i + 1], line[i]) for i in range(0, len(line), 4)])
    cairo.cairo_surface_write_to_png(surface, out_png.encode())
    cairo.cairo_destroy(cr)
    cairo.cairo_surface_destroy(surface)
    return dim.width, dim.height, rows


def count(rows, colour):
    return sum(1 for row in rows for p in row if close(p, colour))


def read_png(path):
    """Width, height and rows of RGB of an 8-bit PNG, as Chromium writes it."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, (depth, colour, interlace)
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if f == 1:
                line[i] = (line[i] + a) & 0xFF
            elif f == 2:
                line[i] = (line[i] + b) & 0xFF
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif f == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append([tuple(line[i:i + 3]) for i in range(0, stride, channels)])
        prev = line
    return width, height, rows


def main(argv):
    if argv[1] == "--chromium":
        page, out = argv[2], argv[3]
        browser = shutil.which("chromium") or shutil.which("chromium-browser")
        if not browser:
            print("Chromium is not installed (Debian package chromium): the page was not drawn in a browser")
            return 77
        width, height = 1280, 1600
        with tempfile.TemporaryDirectory() as profile:
            subprocess.run([browser, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                            "--user-data-dir=" + profile, "--window-size=%d,%d" % (width, height),
                            "--screenshot=" + out, "file://" + os.path.abspath(page)],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        w, h, rows = read_png(out)
        assert (w, h) == (width, height), "screenshot %dx%d" % (w, h)
        assert count(rows, PASS) > 500 and count(rows, FAIL) > 500, "the chart's bars are not in the screenshot"
        print("ok")
        return 0

    page_path, passes, fails, out = argv[1], int(argv[2]), int(argv[3]), argv[4]
    with open(page_path, encoding="utf-8") as f:
        text = f.read()
    check_page(text)
    svg = chart_of(text)
    check_scale(svg.decode("utf-8"))
    declared = re.search(rb'width="(\d+)" height="(\d+)"', svg)
    width, height, rows = render_svg(svg, out)
    assert (width, height) == (int(declared.group(1)), int(declared.group(2))), (width, height)
    # The bars, less the legend's two squares (10 by 10) of each colour.
    green = count(rows, PASS) - 100
    red = count(rows, FAIL) - 100
    assert green > 0 and red > 0, "no bars drawn: %d green, %d red pixels" % (green, red)
    ratio = green / red
    assert abs(ratio - passes / fails) < 0.1 * passes / fails, "bar areas %d : %d for %d : %d readers" % (
        green, red, passes, fails)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
