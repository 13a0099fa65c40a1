"""A small Qt 5 window for the end-to-end tests: a line edit, a button and a check box. Whatever
happens to them is written to the file named by the first argument, so a test can tell what the
application itself saw: the line edit's text after every change ("text:..."), "clicked" when the
button is pressed, "checked:0|1" when the check box changes."""

import sys

from PyQt5.QtWidgets import QApplication, QCheckBox, QLineEdit, QPushButton, QVBoxLayout, QWidget


def main():
    out = sys.argv[1]
    app = QApplication(sys.argv[:1])
    window = QWidget()
    window.setWindowTitle("Qt form")
    layout = QVBoxLayout(window)
    line = QLineEdit()
    line.setAccessibleName("Name")
    button = QPushButton("Send form")
    check = QCheckBox("Subscribe")

    def note(text):
        with open(out, "w", encoding="utf-8") as f:
            f.write(text)

    line.textChanged.connect(lambda text: note("text:" + text))
    button.clicked.connect(lambda: note("clicked"))
    check.stateChanged.connect(lambda state: note("checked:%d" % (1 if state else 0)))
    for widget in (line, button, check):
        layout.addWidget(widget)
    window.resize(320, 160)
    window.show()
    line.setFocus()
    note("ready")
    sys.exit(app.exec_())


if __name__ == "__main__":
    main()
