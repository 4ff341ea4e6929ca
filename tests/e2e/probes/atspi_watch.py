#!/usr/bin/python3
# Listens on the desktop's accessibility bus the way a screen reader does and
# prints one JSON line per focus move, per text change and per change of
# children, name or announcement: what it is, its
# role, its name and description and (for a text change) the text inserted and the whole text
# of the object after the change, and the politeness of the live region it is
# in ("" outside one), which decides whether a screen reader reads a change
# of an object it is not on. When the focus lands on an unnamed widget (the
# web view's own, as the window takes the keyboard) it also reports the
# focused object inside it, as a screen reader reads that one out. Prints
# {"kind": "ready"} once listening.
import json
import sys

import pyatspi


def describe(source):
    try:
        return {
            "role": source.getRoleName(),
            "name": source.name or "",
            "description": source.description or "",
            # The language a screen reader would pick a voice for.
            "locale": source.get_object_locale() or "",
        }
    except Exception as error:  # the object may be gone by the time the event is read
        return {"role": "", "name": "", "description": "", "error": str(error)}


def whole_text(source):
    try:
        text = source.queryText()
        return text.getText(0, text.characterCount)
    except Exception:
        return ""


def live_region(source):
    try:
        attributes = dict(attribute.split(":", 1) for attribute in source.getAttributes())
        return attributes.get("container-live", "")
    except Exception:
        return ""


def focused_within(source, depth=0):
    """The focused object inside `source`, or None: where a screen reader puts
    its reading when a window's unnamed widget takes the keyboard."""
    if depth > 40:
        return None
    try:
        for index in range(min(source.childCount, 500)):
            child = source.getChildAtIndex(index)
            if child is None:
                continue
            found = focused_within(child, depth + 1)
            if found is not None:
                return found
            # The innermost focused object is the one read out.
            if child.getState().contains(pyatspi.STATE_FOCUSED):
                return child
    except Exception:  # a part of the tree may go while it is walked
        return None
    return None


def on_event(event):
    if event.type.startswith("object:state-changed:focused"):
        if event.detail1 != 1:
            return
        line = {"kind": "focus", **describe(event.source)}
        inner = focused_within(event.source) if not line["name"] else None
        if inner is not None:
            # Reported as a focus move of its own, after the widget's.
            print(json.dumps(line), flush=True)
            line = {"kind": "focus", "within": line["role"], **describe(inner)}
    elif event.type.startswith("object:text-changed"):
        line = {"kind": "text", "type": event.type, **describe(event.source), "inserted": str(event.any_data), "text": whole_text(event.source), "live": live_region(event.source)}
    else:
        line = {"kind": "other", "type": event.type, **describe(event.source), "text": whole_text(event.source)}
    print(json.dumps(line), flush=True)


pyatspi.Registry.registerEventListener(
    on_event,
    "object:state-changed:focused",
    "object:text-changed",
    "object:children-changed",
    "object:property-change:accessible-name",
    "object:announcement",
)
print(json.dumps({"kind": "ready"}), flush=True)
try:
    pyatspi.Registry.start()
except KeyboardInterrupt:
    sys.exit(0)
