"""The permission requests against the real desktop: granted where the session provides the
service, false (exit status 0) once the display is gone."""

import unittest

from vdesk import VirtualDesktop


class PermissionRequests(unittest.TestCase):
    def test_granted_on_the_virtual_desktop_and_false_without_it(self):
        with VirtualDesktop() as desk:
            for request in ("request-screen-recording", "request-input-monitoring"):
                status, out, raw = desk.kestle(request)
                self.assertEqual((status, raw), (0, b'{"granted":true}'), request)

            # The display goes away: an answer, never a crash or a hang.
            xvfb = next(p for p in desk.procs if p.args[0] == "Xvfb")
            desk.stop(xvfb)
            for request in ("request-screen-recording", "request-input-monitoring"):
                status, out, raw = desk.kestle(request, timeout=20)
                self.assertEqual((status, raw), (0, b'{"granted":false}'), request)


if __name__ == "__main__":
    unittest.main()
