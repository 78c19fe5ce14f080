"""The programs a run needs, checked before it starts."""
import shutil

from .waits import HarnessError


def require_tools(tools, what):
    """Fails naming every one of tools that is not installed."""
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if missing:
        raise HarnessError(f"{what} needs {', '.join(missing)}, not installed"
                           " (scripts/install-deps installs them)")
