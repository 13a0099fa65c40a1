"""VellocHost on a real desktop, X11 and Wayland: a local client with the token drives a real
dialog over HTTP."""

import json
import unittest

from vdesk import VirtualDesktop, on_each_desktop


def find(node, role, title):
    if node.get("role") == role and node.get("title") == title:
        return node
    for child in node.get("children", []):
        found = find(child, role, title)
        if found:
            return found
    return None


class HostOnRealDesktop:
    def rpc(self, port, request):
        r = self.desk.run(["curl", "-sS", "-X", "POST", "-H", f"@{self.desk.token_header}",
                           "--data-binary", json.dumps(request),
                           f"http://127.0.0.1:{port}/rpc"], timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout)

    def test_a_click_through_rpc_presses_a_real_dialog_button(self):
        with VirtualDesktop(desktop=self.desktop) as desk:
            self.desk = desk
            host, port, _ = desk.host()
            dialog = desk.start(["zenity", "--question", "--title", "Over HTTP",
                                 "--text", "Proceed?"], capture=True)
            desk.window_of(dialog.pid)

            def button():
                answer = self.rpc(port, {"id": 1, "method": "traverseAccessibilityTree",
                                                "params": {"pid": dialog.pid}})
                return find(answer["result"]["tree"], "AXButton", "Yes")
            yes = desk.wait_for(button, "the dialog's Yes button over /rpc")
            x = yes["position"]["x"] + yes["size"]["width"] / 2
            y = yes["position"]["y"] + yes["size"]["height"] / 2

            answer = self.rpc(port, {"id": 2, "method": "click",
                                            "params": {"x": x, "y": y}})
            self.assertEqual(answer, {"id": 2, "result": {"success": True, "x": x, "y": y}})
            # The dialog reacts: "Yes" ends it with status 0.
            self.assertEqual(dialog.wait(timeout=20), 0)

            # Without the token nothing reaches the helper.
            r = desk.run(["curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", "-X", "POST",
                          "--data-binary", "{}", f"http://127.0.0.1:{port}/rpc"])
            self.assertEqual(r.stdout, b"401")

            host.terminate()
            self.assertEqual(host.wait(timeout=10), 0)


(HostOnRealDesktopOnX11, HostOnRealDesktopOnWayland, HostOnRealDesktopOnGnome,
 HostOnRealDesktopOnKde) = on_each_desktop(HostOnRealDesktop)

if __name__ == "__main__":
    unittest.main()
