"""Screenshots of a real desktop, X11, Wayland, GNOME and KDE, checked pixel by pixel.

The background is tiled with a pattern of our own in two set colours (xsetroot on X11; sway's
background tiled with the same pattern as a PNG on Wayland, each output tiled from its own
corner; GNOME's wallpaper the same way, its top bar out of sight; on KDE full-screen windows
tiled the same way, tile_window.py), so the colour of every screen pixel is known independently
of the programs; on GNOME a frame of mutter's screen cast, taken with GStreamer
(screencast_frame.py), must show the same pixels as the programs' capture. The PNG files
are decoded with a small reader of their own (pngread.py), not with the encoder's library, and
each is read a second time by GdkPixbuf (pixbuf_read.py), a decoder of Debian's, which must see
exactly the same pixels.
"""

import os
import random
import stat
import struct
import subprocess
import tempfile
import time
import unittest
import zlib

from pngread import read_png
from vdesk import VirtualDesktop, on_each_desktop, on_wayland, program

HERE = os.path.dirname(os.path.abspath(__file__))
PIXBUF_READ = os.path.join(HERE, "pixbuf_read.py")
SCREENCAST_FRAME = os.path.join(HERE, "screencast_frame.py")
TILE_WINDOW = os.path.join(HERE, "tile_window.py")
SYSTEM_PYTHON = "/usr/bin/python3"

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


def root_pixel(bits, x, y, origins=((0, 0, WIDTH, HEIGHT),)):
    """The colour at global coordinates (x, y): the tile repeats from the corner of the screen
    (of the output, on Wayland) that shows the point; black off every screen."""
    for left, top, width, height in origins:
        if left <= x < left + width and top <= y < top + height:
            return FG if bits[(y - top) % PH][(x - left) % PW] else BG
    return BLACK


def write_png_tile(path, bits, width=PW, height=PH):
    """The tile as an 8-bit RGB PNG, for sway's background; repeated over `width` × `height`
    for GNOME's, drawn at its own size on each monitor."""
    rows = b"".join(b"\0" + b"".join(bytes(FG[:3] if bits[y % PH][x % PW] else BG[:3])
                                     for x in range(width))
                    for y in range(height))
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body)))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def screencast_frame(desk, path, *area):
    """Mutter's own frame of the primary monitor (or of an area) as a PNG at `path`."""
    r = desk.run(["/usr/bin/python3", SCREENCAST_FRAME, path, *map(str, area)], timeout=60)
    assert r.returncode == 0, r.stderr


def paint_background(desk, tmp, outputs=((0, 0, WIDTH, HEIGHT),)):
    """Tiles the desktop's background with the pattern; returns its bits once it shows."""
    if desk.desktop == "gnome":
        # Mutter tiles a wallpaper from the middle of the screen: the pattern is drawn over a
        # whole monitor's size instead and shown stretched, at one pixel per pixel.
        bits = make_tile(os.path.join(tmp, "tile.xbm"))
        tile = os.path.join(desk.runtime_dir, "tile.png")  # where the shell's user can read it
        write_png_tile(tile, bits, outputs[0][2], outputs[0][3])
        os.chmod(tile, 0o644)
        desk.shell_eval(
            "(() => { const s = new Gio.Settings({schema_id: 'org.gnome.desktop.background'});"
            " s.set_string('picture-options', 'stretched');"
            f" s.set_string('picture-uri', 'file://{tile}');"
            f" s.set_string('picture-uri-dark', 'file://{tile}');"
            " Main.layoutManager.panelBox.hide(); return true; })()")
        shot = os.path.join(tmp, "observer.png")

        def shown():
            screencast_frame(desk, shot)
            w, h, rows = read_png(shot)
            return all(rows[y][x] == root_pixel(bits, x, y, outputs)
                       for x, y in ((0, 0), (w - 1, h - 1), (w // 2, h // 2), (w // 4, h - 1)))
        desk.wait_for(shown, "the background")
        return bits
    if desk.desktop == "kde":
        bits = make_tile(os.path.join(tmp, "tile.xbm"))
        tile = os.path.join(desk.runtime_dir, "tile.png")  # where KWin's user can read it
        write_png_tile(tile, bits)
        os.chmod(tile, 0o644)
        desk.start([SYSTEM_PYTHON, TILE_WINDOW, tile])
        # No observer of KWin's pixels but the programs: the checks after are pixel-exact.
        shot = os.path.join(desk.runtime_dir, "shown.png")

        def shown():
            for index, (left, top, _, _) in enumerate(outputs):
                desk.kestle("screenshot", "-o", shot, "--display", str(index))
                w, h, rows = read_png(shot)
                if not all(rows[y][x] == root_pixel(bits, left + x, top + y, outputs)
                           for x, y in ((0, 0), (w - 1, h - 1), (w // 2, h // 2),
                                        (w // 4, h - 1))):
                    return False
            return True
        desk.wait_for(shown, "the background")
        return bits
    if desk.desktop == "wayland":
        bits = make_tile(os.path.join(tmp, "tile.xbm"))
        tile = os.path.join(desk.runtime_dir, "tile.png")  # where sway's user can read it
        write_png_tile(tile, bits)
        os.chmod(tile, 0o644)
        desk.swaymsg("output", "*", "bg", tile, "tile")
        # Drawn by swaybg a moment later: wait until grim, the observer, sees it everywhere.
        shot = os.path.join(tmp, "observer.png")

        def shown():
            desk.run(["grim", shot])
            w, h, rows = read_png(shot)
            return all(rows[y][x] == root_pixel(bits, x, y, outputs)
                       for x, y in ((0, 0), (w - 1, h - 1), (w // 2, h // 2), (w // 4, h - 1)))
        desk.wait_for(shown, "the background")
        return bits
    tile = os.path.join(tmp, "tile.xbm")
    bits = make_tile(tile)
    r = desk.run(["xsetroot", "-bitmap", tile, "-fg", "#12ab34", "-bg", "#ff0080"], timeout=10)
    assert r.returncode == 0, r.stderr
    return bits


class Screenshots:
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="kestle-shot-")
        try:
            cls.desk = VirtualDesktop(WIDTH, HEIGHT, desktop=cls.desktop).__enter__()
            cls.desk.share(cls.tmp.name)
        except BaseException:
            cls.tmp.cleanup()
            raise
        try:
            cls.bits = paint_background(cls.desk, cls.tmp.name)
        except BaseException:
            cls.desk.close()
            cls.tmp.cleanup()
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
        if self.desktop == "gnome":
            # What mutter's own screen cast shows, pixel for pixel.
            screencast_frame(self.desk, self.out("cast.png"))
            self.assertEqual(read_png(self.out("full.png")), read_png(self.out("cast.png")))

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
        self.desk.share(target)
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
        self.desk.share(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)  # so the writer's open goes on
        grabber = self.desk.popen([program("frame-grabber"), "--fullscreen", fifo],
                                  stderr=subprocess.PIPE)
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


class Monitors:
    """Two screens side by side, each half as wide: RandR monitors splitting one X screen, or two
    sway outputs."""

    def test_display_index_and_region_choose_the_monitor(self):
        half = WIDTH // 2
        with tempfile.TemporaryDirectory(prefix="kestle-shot-") as tmp, \
                VirtualDesktop(WIDTH, HEIGHT, desktop=self.desktop,
                               outputs=[(half, HEIGHT), (half, HEIGHT)]) as desk:
            desk.share(tmp)
            wayland = self.desktop in ("wayland", "gnome", "kde")
            # Where the tile starts: the root's corner, or each output's (layout coordinates).
            layout = [(0, 0, half, HEIGHT), (half, 0, half, HEIGHT)]
            if not wayland:
                layout = [(0, 0, WIDTH, HEIGHT)]
            bits = paint_background(desk, tmp, layout)
            out = os.path.join(tmp, "shot.png")

            def shows(args, left, top, width, height):
                """The PNG shows the screen from point (left, top) of the layout: root
                coordinates on X11, sway's layout on Wayland."""
                status, result, raw = desk.kestle("screenshot", "-o", out, *args)
                self.assertEqual(status, 0, raw)
                w, h, rows = read_png(out)
                self.assertEqual((w, h), (width, height), args)
                wrong = sum(rows[y][x] != root_pixel(bits, left + x, top + y, layout)
                            for y in range(h) for x in range(w))
                self.assertEqual(wrong, 0, args)

            def monitors(*layouts):
                for each in layouts:
                    r = desk.run(["xrandr", "--setmonitor", *each])
                    self.assertEqual(r.returncode, 0, r.stderr)

            # X11 without a primary takes RandR's order; Wayland marks none and the output at the
            # layout's origin comes first: the left one, main.
            if not wayland:
                monitors(["left", f"{half}/85x{HEIGHT}/106+0+0", "screen"],
                         ["right", f"{half}/85x{HEIGHT}/106+{half}+0", "none"])
            shows([], 0, 0, half, HEIGHT)
            shows(["--display", "1"], half, 0, half, HEIGHT)
            shows(["--display", "2"], 0, 0, half, HEIGHT)  # past the end: the main display
            shows(["-r", f"{half + 10},5,30,20", "--display", "0"], half + 10, 5, 30, 20)
            # A region across both shows both, whichever of them holds its centre.
            shows(["-r", f"{half - 30},5,40,20"], half - 30, 5, 40, 20)
            shows(["-r", f"{half - 10},5,40,20"], half - 10, 5, 40, 20)

            if self.desktop == "kde":
                return  # KWin places its virtual outputs itself: no primary to choose here
            # The right one primary: it comes first, and global coordinates start at its corner.
            # On Wayland it moves to the layout's origin and the left one to its left, so the
            # layout counts from the right one's corner.
            if self.desktop == "gnome":
                return  # mutter's primary monitor is the user's choice in its settings
            right = 0
            if wayland:
                desk.run(["swaymsg", "output HEADLESS-2 position 0 0"])
                desk.run(["swaymsg", f"output HEADLESS-1 position -{half} 0"])
                layout = [(-half, 0, half, HEIGHT), (0, 0, half, HEIGHT)]
            else:
                desk.run(["xrandr", "--delmonitor", "right"])
                monitors(["*right", f"{half}/85x{HEIGHT}/106+{half}+0", "none"])
                right = half
            shows([], right, 0, half, HEIGHT)
            shows(["--display", "1"], right - half, 0, half, HEIGHT)
            shows(["-r", "10,5,30,20"], right + 10, 5, 30, 20)
            shows(["-r", f"-{half - 10},5,30,20"], right - half + 10, 5, 30, 20)
            shows(["-r", "-25,5,40,20"], right - 25, 5, 40, 20)


class Scale:
    def test_an_x_resources_dpi_of_192_doubles_every_pixel(self):
        if self.desktop in ("wayland", "kde"):
            self.skipTest("Wayland takes no scale from X resources: each output has its own "
                          "(OutputScaleOnWayland)")
        if self.desktop == "gnome":
            self.skipTest("GNOME takes no scale from X resources: each monitor has its own")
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


class OutputScale:
    """A sway output at scale 2: every point is two pixels a side, read at the output's own
    pixel size, exactly what grim (the observer) reads."""

    def test_an_output_at_scale_2_is_captured_at_its_pixels(self):
        with tempfile.TemporaryDirectory(prefix="kestle-shot-") as tmp, \
                VirtualDesktop(WIDTH, HEIGHT, desktop=self.desktop) as desk:
            paint_background(desk, tmp)
            desk.swaymsg("output", "HEADLESS-1", "scale", "2")
            desk.wait_for(lambda: desk.swaymsg("-t", "get_outputs")[0]["rect"]["width"]
                          == WIDTH // 2, "the output's new scale")
            out, seen = os.path.join(tmp, "shot.png"), os.path.join(tmp, "grim.png")
            for args, geometry, size in (([], None, (WIDTH // 2, HEIGHT // 2)),
                                         (["-r", "30,20,8,6"], "30,20 8x6", (8, 6))):
                status, result, raw = desk.kestle("screenshot", "-o", out, *args)
                self.assertEqual(status, 0, raw)
                self.assertEqual((result["width"], result["height"], result["scale"],
                                  result["pixelWidth"], result["pixelHeight"]),
                                 (*size, 2, 2 * size[0], 2 * size[1]), raw)
                desk.run(["grim", *(["-g", geometry] if geometry else []), seen])
                self.assertEqual(read_png(out), read_png(seen), args)


class WithoutSharedMemory:
    """An X server without MIT-SHM: the pixels come through plain image requests instead."""

    def test_pixels_are_exact_through_plain_requests(self):
        if self.desktop == "wayland":
            self.skipTest("screencopy always hands pixels over in shared memory: there is no "
                          "other way to take")
        if self.desktop == "gnome":
            self.skipTest("GNOME hands pixels over in a memory file whichever way they come: "
                          "there is no X11 shared-memory extension to do without")
        if self.desktop == "kde":
            self.skipTest("KWin hands pixels over through a pipe: there is no shared memory to "
                          "do without")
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

(ScreenshotsOnX11, ScreenshotsOnWayland, ScreenshotsOnGnome,
 ScreenshotsOnKde) = on_each_desktop(Screenshots)
MonitorsOnX11, MonitorsOnWayland, MonitorsOnGnome, MonitorsOnKde = on_each_desktop(Monitors)
ScaleOnX11, ScaleOnWayland, ScaleOnGnome, ScaleOnKde = on_each_desktop(Scale)
(WithoutSharedMemoryOnX11, WithoutSharedMemoryOnWayland, WithoutSharedMemoryOnGnome,
 WithoutSharedMemoryOnKde) = on_each_desktop(WithoutSharedMemory)
OutputScaleOnWayland = on_wayland(OutputScale)

if __name__ == "__main__":
    unittest.main()
