"""A window and, a moment later, a modal question dialog that belongs to it (its transient parent),
in one process: a sheet, on desktops where zenity cannot attach a dialog to another window. It only
sets the scene; it is never part of the programs.

usage: /usr/bin/python3 modal_dialog.py      (runs until it is ended)
"""

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main():
    parent = Gtk.Window(title="Parent")
    parent.set_default_size(400, 300)
    parent.show_all()

    def ask():
        dialog = Gtk.MessageDialog(transient_for=parent, modal=True,
                                   message_type=Gtk.MessageType.QUESTION,
                                   buttons=Gtk.ButtonsType.YES_NO, text="Sure?")
        dialog.set_title("Sure")
        dialog.show_all()
        return False
    GLib.timeout_add(500, ask)
    Gtk.main()


if __name__ == "__main__":
    main()
