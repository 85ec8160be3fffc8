#!/usr/bin/env python3
"""Writes the patcher toolbar's icons as small SVG drawings of our own into
resources/Yutbek/interfaces/toolbar/ (installed with the application; the
toolbar finds them by name on the search path). Run it again after changing a
drawing and commit the files it writes."""
import os

INK = "#2f4f4f"   # the toolbar's text colour
HEAD = ('<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">\n'
        '<g fill="none" stroke="%s" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">\n' % INK)
TAIL = '</g>\n</svg>\n'

ICONS = {
    # a hooked arrow turning back to the left
    "toolbar_undo.svg": '<path d="M9 7 L4 11 L9 15"/>\n<path d="M4 11 H14 A5 5 0 0 1 14 21 H10"/>\n',
    # the same, turning forward to the right
    "toolbar_redo.svg": '<path d="M15 7 L20 11 L15 15"/>\n<path d="M20 11 H10 A5 5 0 0 0 10 21 H14"/>\n',
    # scissors: two finger rings and crossed blades
    "toolbar_cut.svg": '<circle cx="7" cy="18" r="3"/>\n<circle cx="17" cy="18" r="3"/>\n'
                       '<path d="M9 16 L17 3"/>\n<path d="M15 16 L7 3"/>\n',
    # two overlapping sheets
    "toolbar_copy.svg": '<rect x="4" y="3" width="11" height="13" rx="1.5"/>\n'
                        '<rect x="9" y="8" width="11" height="13" rx="1.5" fill="#ffffff"/>\n',
    # a clipboard with its clip
    "toolbar_paste.svg": '<rect x="5" y="5" width="14" height="17" rx="1.5"/>\n'
                         '<rect x="9" y="2.5" width="6" height="4" rx="1" fill="#ffffff"/>\n'
                         '<path d="M8.5 12 H15.5 M8.5 16 H15.5"/>\n',
    # a magnifying glass
    "toolbar_find.svg": '<circle cx="10" cy="10" r="6"/>\n<path d="M14.5 14.5 L20.5 20.5" stroke-width="2.6"/>\n',
}

def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = os.path.join(root, "resources", "Yutbek", "interfaces", "toolbar")
    os.makedirs(folder, exist_ok=True)
    for name, body in ICONS.items():
        with open(os.path.join(folder, name), "w") as f:
            f.write(HEAD + body + TAIL)

if __name__ == "__main__":
    main()
