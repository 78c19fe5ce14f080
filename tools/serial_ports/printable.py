"""Text from outside (command lines, USB descriptor strings) made safe to
print: control characters are shown escaped, so none reaches the terminal."""

MAX_LENGTH = 200


def printable(text):
    shown = "".join(c if c.isprintable() else repr(c)[1:-1] for c in text)
    return shown if len(shown) <= MAX_LENGTH else shown[:MAX_LENGTH - 3] + "..."
