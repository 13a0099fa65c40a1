"""Screenshots of a real X display, checked pixel by pixel.

The root window is tiled with a bitmap of our own in two set colours (xsetroot), so the colour of
every screen pixel is known independently of the programs; the PNG files are decoded with a small
reader of their own (pngread.py), not with the encoder's library, and each is read a second time by
GdkPixbuf (pixbuf_read.py), a decoder of Debian's, which must see exactly the same pixels.
"""

import os
import random
import stat
import subprocess
import tempfile
import time
import unittest

from pngread import read_png
from vdesk import VirtualDesktop, program

PIXBUF_READ = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pixbuf_read.py")

WIDTH, HEIGHT = 640, 400
FG, BG = (0x12, 0xAB, 0x34, 255), (0xFF, 0x00, 0x80, 255)
BLACK = (0, 0, 0, 255)
PW, PH = 24, 10  # the tile; 320 is no multiple of 24, so the two halves of the screen differ


def make_tile(path):
    """Writes a random XBM tile and returns its bits, rows of booleans."""
    rnd = random.Random(7)
    bits = [[rnd.random() < 0.5 for _ in range(PW)] for _ in range(PH)]
    data = []
    for row in bits:
        for start in range(0, PW, 8):
            data.append(sum(1 << i for i in range(8) if start + i < PW and row[start + i]))
    with open(path, "w") as f:
        f.write(f"#define tile_width {PW}\n#define tile_height {PH}\n"
                "static unsigned char tile_bits[] = {\n"
                + ", ".join(f"0x{v:02x}" for v in data) + "};\n")
    return bits


def root_pixel(bits, x, y):
    """The colour at root coordinates (x, y): the tile repeats from the root's corner."""
    if not (0 <= x < WIDTH and 0 <= y < HEIGHT):
        return BLACK
    return FG if bits[y % PH][x % PW] else BG


class Screenshots(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="kestle-shot-")
        cls.desk = VirtualDesktop(WIDTH, HEIGHT).__enter__()
        try:
            tile = os.path.join(cls.tmp.name, "tile.xbm")
            cls.bits = make_tile(tile)
            r = cls.desk.run(["xsetroot", "-bitmap", tile, "-fg", "#12ab34", "-bg", "#ff0080"])
            assert r.returncode == 0, r.stderr
        except BaseException:
            cls.desk.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.desk.close()
        cls.tmp.cleanup()

    def out(self, name):
        return os.path.join(self.tmp.name, name)

    def shot(self, name, *args):
        status, result, raw = self.desk.kestle("screenshot", "-o", self.out(name), *args)
        self.assertEqual(status, 0, raw)
        return result

    def assert_pixels(self, path, left, top, width, height, scale=1):
        """The PNG at `path` shows the root from (left, top), `scale` pixels per root pixel."""
        w, h, rows = read_png(path)
        self.assertEqual((w, h), (width * scale, height * scale))
        wrong = [(x, y) for y in range(h) for x in range(w)
                 if rows[y][x] != root_pixel(self.bits, left + x // scale, top + y // scale)]
        self.assertEqual(wrong[:5], [], f"{len(wrong)} pixels differ")
        self.assert_second_reader_agrees(path, w, h, rows)

    def assert_second_reader_agrees(self, path, width, height, rows):
        r = subprocess.run(["/usr/bin/python3", PIXBUF_READ, path], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        head, pixels = r.stdout.split(b"\n", 1)
        w, h, channels = map(int, head.split())
        self.assertEqual((w, h), (width, height))
        expected = bytes(v for row in rows for pixel in row for v in pixel[:channels])
        self.assertTrue(pixels == expected, "GdkPixbuf decodes other pixels")

    def test_a_region_decodes_to_exactly_the_screen_pixels(self):
        result = self.shot("region.png", "-r", "30,20,50,40")
        self.assertEqual(result, {"path": self.out("region.png"), "width": 50, "height": 40,
                                  "scale": 1, "pixelWidth": 50, "pixelHeight": 40})
        self.assert_pixels(self.out("region.png"), 30, 20, 50, 40)

    def test_a_region_past_the_screen_edge_is_black_there(self):
        self.shot("edge.png", "-r", "-5,-3,20,10")
        self.assert_pixels(self.out("edge.png"), -5, -3, 20, 10)
        self.shot("far.png", "-r", f"{WIDTH - 4},{HEIGHT - 2},8,6")
        self.assert_pixels(self.out("far.png"), WIDTH - 4, HEIGHT - 2, 8, 6)

    def test_the_whole_screen_has_the_screen_size_and_pixels(self):
        result = self.shot("full.png")
        self.assertEqual((result["width"], result["height"], result["scale"]), (WIDTH, HEIGHT, 1))
        self.assert_pixels(self.out("full.png"), 0, 0, WIDTH, HEIGHT)

    def test_frame_grabber_writes_the_screen(self):
        r = self.desk.run([program("frame-grabber"), "--fullscreen", self.out("grab.png")])
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
        self.assert_pixels(self.out("grab.png"), 0, 0, WIDTH, HEIGHT)

        missing = self.out("missing/grab.png")
        r = self.desk.run([program("frame-grabber"), "--fullscreen", missing])
        self.assertNotEqual(r.returncode, 0)
        self.assertEqual(r.stderr,
                         f"failed to write PNG to {missing}: No such file or directory\n".encode())

    def test_a_failed_write_leaves_no_file(self):
        os.mkdir(self.out("taken"))
        before = sorted(os.listdir(self.tmp.name))
        status, result, _ = self.desk.kestle("screenshot", "-o", self.out("taken"))
        self.assertEqual(status, 3)
        self.assertEqual(result["error"], "failed to write PNG to " + self.out("taken"))
        self.assertEqual(sorted(os.listdir(self.tmp.name)), before)

    def test_the_real_screen_through_a_link_into_a_private_file_and_a_fifo(self):
        # A link to a file of mode 0600: the file behind the link gets the screen, keeps its
        # mode, and the link stays a link.
        target = self.out("private.png")
        with open(target, "w") as f:
            f.write("old")
        os.chmod(target, 0o600)
        link = self.out("link.png")
        os.symlink("private.png", link)
        status, result, raw = self.desk.kestle("screenshot", "-o", link, "-r", "0,0,64,40")
        self.assertEqual(status, 0, raw)
        self.assertTrue(os.path.islink(link))
        self.assertEqual(os.stat(target).st_mode & 0o7777, 0o600)
        self.assert_pixels(target, 0, 0, 64, 40)

        # A FIFO gets the PNG as a stream and stays a FIFO.
        fifo = self.out("stream")
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)  # so the writer's open goes on
        grabber = subprocess.Popen([program("frame-grabber"), "--fullscreen", fifo],
                                   env=self.desk.env, stderr=subprocess.PIPE)
        png, deadline = b"", time.monotonic() + 60
        try:
            while time.monotonic() < deadline:
                try:
                    data = os.read(reader, 1 << 16)
                except BlockingIOError:
                    data = b""
                if data:
                    png += data
                elif grabber.poll() is not None:
                    break
                else:
                    time.sleep(0.01)
        finally:
            os.close(reader)
            if grabber.poll() is None:
                grabber.kill()
            status = grabber.wait(timeout=60)
            error = grabber.stderr.read()
            grabber.stderr.close()
        self.assertEqual(status, 0, error)
        copy = self.out("from-fifo.png")
        with open(copy, "wb") as f:
            f.write(png)
        self.assert_pixels(copy, 0, 0, WIDTH, HEIGHT)
        self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))


class Monitors(unittest.TestCase):
    """Two RandR monitors side by side on one screen, each half of it."""

    def test_display_index_and_region_choose_the_monitor(self):
        with tempfile.TemporaryDirectory(prefix="kestle-shot-") as tmp, \
                VirtualDesktop(WIDTH, HEIGHT) as desk:
            tile = os.path.join(tmp, "tile.xbm")
            bits = make_tile(tile)
            desk.run(["xsetroot", "-bitmap", tile, "-fg", "#12ab34", "-bg", "#ff0080"])
            half = WIDTH // 2
            out = os.path.join(tmp, "shot.png")

            def shows(args, left, top, width, height):
                status, result, raw = desk.kestle("screenshot", "-o", out, *args)
                self.assertEqual(status, 0, raw)
                w, h, rows = read_png(out)
                self.assertEqual((w, h), (width, height), args)
                wrong = sum(rows[y][x] != root_pixel(bits, left + x, top + y)
                            for y in range(h) for x in range(w))
                self.assertEqual(wrong, 0, args)

            def monitors(*layouts):
                for layout in layouts:
                    r = desk.run(["xrandr", "--setmonitor", *layout])
                    self.assertEqual(r.returncode, 0, r.stderr)

            # No primary: RandR's order, the left one first and main.
            monitors(["left", f"{half}/85x{HEIGHT}/106+0+0", "screen"],
                     ["right", f"{half}/85x{HEIGHT}/106+{half}+0", "none"])
            shows([], 0, 0, half, HEIGHT)
            shows(["--display", "1"], half, 0, half, HEIGHT)
            shows(["--display", "2"], 0, 0, half, HEIGHT)  # past the end: the main display
            shows(["-r", f"{half + 10},5,30,20", "--display", "0"], half + 10, 5, 30, 20)

            # The right one primary: it comes first, and global coordinates start at its corner.
            desk.run(["xrandr", "--delmonitor", "right"])
            monitors(["*right", f"{half}/85x{HEIGHT}/106+{half}+0", "none"])
            shows([], half, 0, half, HEIGHT)
            shows(["--display", "1"], 0, 0, half, HEIGHT)
            shows(["-r", "10,5,30,20"], half + 10, 5, 30, 20)
            shows(["-r", f"-{half - 10},5,30,20"], 10, 5, 30, 20)


class Scale(unittest.TestCase):
    def test_an_x_resources_dpi_of_192_doubles_every_pixel(self):
        with tempfile.TemporaryDirectory(prefix="kestle-shot-") as tmp, \
                VirtualDesktop(WIDTH, HEIGHT) as desk:
            tile = os.path.join(tmp, "tile.xbm")
            bits = make_tile(tile)
            desk.run(["xsetroot", "-bitmap", tile, "-fg", "#12ab34", "-bg", "#ff0080"])
            r = desk.run(["xrdb", "-nocpp", "-merge"], input=b"Xft.dpi: 192\n")
            self.assertEqual(r.returncode, 0, r.stderr)
            out = os.path.join(tmp, "shot.png")

            status, result, raw = desk.kestle("screenshot", "-o", out, "-r", "30,20,8.9,6")
            self.assertEqual(status, 0, raw)
            self.assertEqual(result, {"path": out, "width": 8, "height": 6, "scale": 2,
                                      "pixelWidth": 16, "pixelHeight": 12})
            w, h, rows = read_png(out)
            self.assertEqual((w, h), (16, 12))
            # 8.9 points are read as 9 screen pixels and scaled to 16: nearest pixels, so each
            # output pixel is one of the screen's, and whole columns keep their order.
            for y in range(h):
                for x in range(w):
                    self.assertEqual(rows[y][x], root_pixel(bits, 30 + x * 9 // 16, 20 + y // 2))

            status, result, raw = desk.kestle("screenshot", "-o", out)
            self.assertEqual((status, result["width"], result["pixelWidth"], result["scale"]),
                             (0, WIDTH, 2 * WIDTH, 2), raw)


class WithoutSharedMemory(unittest.TestCase):
    """An X server without MIT-SHM: the pixels come through plain image requests instead."""

    def test_pixels_are_exact_through_plain_requests(self):
        # No window manager here: -noreset keeps the root's tile when xsetroot disconnects.
        with tempfile.TemporaryDirectory(prefix="kestle-shot-") as tmp, VirtualDesktop(
                WIDTH, HEIGHT, window_manager=False,
                server_options=["-noreset", "-extension", "MIT-SHM"]) as desk:
            ext = desk.run(["xdpyinfo", "-queryExtensions"], timeout=10).stdout
            self.assertNotIn(b"MIT-SHM", ext)
            tile = os.path.join(tmp, "tile.xbm")
            bits = make_tile(tile)
            r = desk.run(["xsetroot", "-bitmap", tile, "-fg", "#12ab34", "-bg", "#ff0080"],
                         timeout=10)
            self.assertEqual(r.returncode, 0, r.stderr)
            out = os.path.join(tmp, "shot.png")
            for args, (left, top, width, height) in (
                    ([], (0, 0, WIDTH, HEIGHT)), (["-r", "-3,7,40,30"], (-3, 7, 40, 30))):
                status, _, raw = desk.kestle("screenshot", "-o", out, *args)
                self.assertEqual(status, 0, raw)
                w_, h_, rows = read_png(out)
                self.assertEqual((w_, h_), (width, height))
                wrong = sum(rows[y][x] != root_pixel(bits, left + x, top + y)
                            for y in range(h_) for x in range(w_))
                self.assertEqual(wrong, 0, args)

if __name__ == "__main__":
    unittest.main()
