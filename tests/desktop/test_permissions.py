"""The permission requests against the real desktop: granted where the session provides the
service, false (exit status 0) once the display is gone. Wayland (sway, KWin) gives no client a
view of other clients' input, so Input Monitoring is false there from the start; on GNOME kestle's
shell extension shows the clicks. Without the extension, GNOME's report says what is missing and
every command that needs the extension fails saying how to install it."""

import json
import unittest

from vdesk import VirtualDesktop, on_each_desktop, on_gnome, program


class PermissionRequests:
    def test_granted_on_the_virtual_desktop_and_false_without_it(self):
        with VirtualDesktop(desktop=self.desktop) as desk:
            listens = self.desktop in ("x11", "gnome")
            for request, granted in (("request-screen-recording", True),
                                     ("request-input-monitoring", listens)):
                status, out, raw = desk.kestle(request)
                self.assertEqual((status, out), (0, {"granted": granted}), request)

            # The display goes away: an answer, never a crash or a hang.
            desk.stop_display_server()
            for request in ("request-screen-recording", "request-input-monitoring"):
                status, out, raw = desk.kestle(request, timeout=20)
                self.assertEqual((status, raw), (0, b'{"granted":false}'), request)


class WithoutExtension:
    """GNOME without kestle's shell extension: what mutter offers any client still works (capture
    through its screen cast, keys through its remote desktop); what only the extension can do
    fails, never an empty success, and says how to install it."""

    INSTALL = "scripts/install-gnome-extension.sh"

    def test_the_report_says_what_is_missing_and_commands_name_the_install_step(self):
        with VirtualDesktop(desktop=self.desktop, extension=False) as desk:
            r = desk.run([program("access-probe")])
            report = json.loads(r.stdout)
            self.assertEqual((report["accessibility"], report["screenRecording"]), (True, True))
            status, out, _ = desk.kestle("permissions")
            self.assertEqual((status, out["inputMonitoring"]), (0, "denied"))

            for args in (["windows"], ["active-window"], ["mouse-buttons"]):
                r = desk.run([program("kestle-mac"), *args])
                answer = json.loads(r.stdout)
                self.assertNotEqual(r.returncode, 0, (args, answer))
                self.assertIn(self.INSTALL, r.stderr.decode(), args)

            r = desk.run([program("kestle-mac"), "type", "--text", "caf\u00e9"])
            self.assertEqual(r.returncode, 3, r.stdout)
            self.assertIn(self.INSTALL, json.loads(r.stdout)["error"])

            tap = desk.run([program("kestle-mac-tap")], input=b"enable\nquit\n")
            self.assertEqual(tap.stdout.decode().splitlines()[:2],
                             ['{"listen":false,"t":"ready","tap":false}', '{"listen":false,"t":"perm"}'])
            self.assertIn(self.INSTALL, tap.stderr.decode())

            # Capture needs no extension: mutter's screen cast gives the pixels.
            status, out, raw = desk.kestle("screenshot", "-o", "/dev/null")
            self.assertEqual(status, 0, raw)


(PermissionsOnX11, PermissionsOnWayland, PermissionsOnGnome,
 PermissionsOnKde) = on_each_desktop(PermissionRequests)
WithoutExtensionOnGnome = on_gnome(WithoutExtension)

if __name__ == "__main__":
    unittest.main()
