"""The permission requests against the real desktop: granted where the session provides the
service, false (exit status 0) once the display is gone. Wayland (sway, KWin) gives no client a
view of other clients' input, so Input Monitoring is false there from the start."""

import unittest

from vdesk import VirtualDesktop, on_each_desktop


class PermissionRequests:
    def test_granted_on_the_virtual_desktop_and_false_without_it(self):
        with VirtualDesktop(desktop=self.desktop) as desk:
            listens = self.desktop == "x11"
            for request, granted in (("request-screen-recording", True),
                                     ("request-input-monitoring", listens)):
                status, out, raw = desk.kestle(request)
                self.assertEqual((status, out), (0, {"granted": granted}), request)

            # The display goes away: an answer, never a crash or a hang.
            desk.stop(desk.display_server())
            for request in ("request-screen-recording", "request-input-monitoring"):
                status, out, raw = desk.kestle(request, timeout=20)
                self.assertEqual((status, raw), (0, b'{"granted":false}'), request)


PermissionsOnX11, PermissionsOnWayland, PermissionsOnKde = on_each_desktop(PermissionRequests)

if __name__ == "__main__":
    unittest.main()
