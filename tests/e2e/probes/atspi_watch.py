#!/usr/bin/python3
# Listens on the desktop's accessibility bus the way a screen reader does and
# prints one JSON line per focus move, per text change and per change of
# children, name or announcement: what it is, its
# role, its name and description and (for a text change) the text inserted and the whole text
# of the object after the change, and the politeness of the live region it is
# in ("" outside one), which decides whether a screen reader reads a change
# of an object it is not on. Prints {"kind": "ready"} once listening.
import json
import sys

import pyatspi


def describe(source):
    try:
        return {"role": source.getRoleName(), "name": source.name or "", "description": source.description or ""}
    except Exception:  # the object may be gone by the time the event is read
        return {"role": "", "name": "", "description": ""}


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


def on_event(event):
    if event.type.startswith("object:state-changed:focused"):
        if event.detail1 != 1:
            return
        line = {"kind": "focus", **describe(event.source)}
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
