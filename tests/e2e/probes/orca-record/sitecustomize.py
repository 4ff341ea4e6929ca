# Loaded by the Python that runs Orca in the end-to-end suites (through
# PYTHONPATH): Orca's debug record, named by ORCA_DEBUG_RECORD, is written a
# line at a time instead of in 8 KB blocks, so the suite reads each utterance
# as it is said and not when enough later output has filled the buffer.
import builtins
import os

_record = os.environ.get("ORCA_DEBUG_RECORD")
_open = builtins.open


def _open_line_buffered(file, mode="r", buffering=-1, *args, **kwargs):
    if _record and file == _record and "w" in mode and "b" not in mode:
        buffering = 1
    return _open(file, mode, buffering, *args, **kwargs)


builtins.open = _open_line_buffered
