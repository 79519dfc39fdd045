"""Answers as templates, shell scripts and people write them, rather than as
a YAML library dumps them: every scalar style, block and flow collections,
comments, document markers, explicit keys, tabs, CRLF line ends, a byte-order
mark now and then, texts that look like numbers, booleans and dates, and, in
some answers, a small byte-level mutation. Most answers keep a node's shape
(classes, parameters, environment), so that most are read.

answers(seed, count) gives the same list of bytes for the same arguments."""
import random

NAMES = ["base", "ntp", "role::web", "profile::db::mysql", "apache::vhost", "users", "motd", "sudo::conf"]
PARAMETER_NAMES = ["site", "role", "owner", "ntp_server", "port", "motd", "enabled", "ratio", "dns", "rack",
                   "description", "ntp_servers", "limits", "tags", "enc_env", "enc_role"]
ENVIRONMENTS = ["production", "testing", "staging", "dev", "production_2"]
TEXTS = ["ams1", "web", "ops@example.com", "/var/www/html", "web01.example.com", "Hello World", "it's",
         "say \"hi\"", "a#b", "a #b", "a: b", "a:b", "50%", "C++", "x", "a  b", "back\\slash",
         "Gr\u00fc\u00dfe aus M\u00fcnchen", "\u6771\u4eac", "\U0001F680 deploy", "caf\u00e9", "- x", "? x",
         "[a, b]", "{a: 1}", "&a", "*a", "!tag", "%x", "@at", "`tick", "|", ">", "---", "...", "a, b", "::ntp",
         "-", "", " ", " lead", "trail ", "\u00a0nbsp\u00a0", "\u3000wide", "a\tb", "#", "url#frag",
         "Welcome to web01: authorised use only", "lorem ipsum dolor sit amet " * 4]
# Texts that YAML 1.1 would type when written plain.
TYPED_LOOKING = ["8080", "007", "0x1F", "0o17", "0b101", "1_000", "-1", "+1", "1.5", "1e5", "1.0e+20", ".5",
                 ".inf", "-.Inf", ".nan", "1:30", "190:20:30", "yes", "No", "on", "OFF", "y", "n", "true",
                 "False", "TRUE", "null", "Null", "~", "2024-01-02", "2024-01-02 10:00:00",
                 "2024-01-02T10:00:00Z", "2024-13-45", "12:30:00", "<<", "=", "1,000", "0.1.2"]
RISKY_STARTS = set("-?[]{}&*!%@`|>:#'\"")
COMMENTS = ["# managed by hand", "#no blank", "# ntp: off", "# - old", "#: odd", "# \u00fcber"]
# What a mutation inserts: indicators, white space and line breaks of every
# kind, a byte-order mark and bytes that are not UTF-8.
INSERTS = [":", ": ", "#", " #", "'", "\"", "\t", "\r", "\n", " ", "-", "- ", "{", "}", "[", "]", ",", "&", "*",
           "!", "|", ">", "%", "@", "`", "?", "\\", "\u0085", "\u2028", "\u2029", "\ufeff", "\u00a0", "\x00",
           "\x1b", "...", "---"]
RAW_BYTES = [b"\xff", b"\xc3", b"\xe2\x80", b"\xed\xa0\x80", b"\xc0\xaf"]


def _text(rng):
    roll = rng.random()
    if roll < 0.35:
        return rng.choice(TYPED_LOOKING)
    if roll < 0.75:
        return rng.choice(TEXTS)
    return rng.choice(NAMES + ENVIRONMENTS)


def _double(rng, text):
    out = []
    for ch in text:
        if ch in "\\\"":
            out.append("\\" + ch)
        elif ch == "\t" and rng.random() < 0.5:
            out.append("\\t")
        elif ord(ch) > 127 and rng.random() < 0.5:
            out.append(f"\\u{ord(ch):04x}" if ord(ch) < 0x10000 else f"\\U{ord(ch):08x}")
        else:
            out.append(ch)
    if rng.random() < 0.1:
        out.append(rng.choice(["\\n", "\\x41", "\\e", "\\0", "\\ ", "\\_", "\\N", "\\L", "\\q", "\\u12"]))
    return '"' + "".join(out) + '"'


def _single(text):
    return "'" + text.replace("'", "''") + "'"


def _folded_lines(rng, words, indent):
    """Words spread over several lines, as a person wraps a long value."""
    lines, line = [], []
    for word in words:
        line.append(word)
        if rng.random() < 0.4:
            lines.append(" ".join(line))
            line = []
    if line:
        lines.append(" ".join(line))
    breaks = ["\n" + " " * indent] * (len(lines) - 1)
    if breaks and rng.random() < 0.2:
        breaks[rng.randrange(len(breaks))] = "\n\n" + " " * indent  # an empty line: a line feed
    if breaks and rng.random() < 0.1:  # Unicode white space, which YAML does not fold away
        at = rng.randrange(len(breaks))
        blank = rng.choice(["\u00a0", "\u3000", "\u2009"])
        breaks[at] = blank + breaks[at] if rng.random() < 0.5 else breaks[at] + blank
    return "".join(l + b for l, b in zip(lines, breaks + [""]))


def _scalar(rng, indent, nested_ok=True):
    """A value as it follows `key:` on its line (or as a list item): the
    text after the indicator, possibly running over the lines below."""
    text = _text(rng)
    roll = rng.random()
    deeper = indent + rng.choice([1, 2, 2, 4])
    if roll < 0.03:  # a tag or an anchor, as someone who knows YAML writes one
        return " " + rng.choice(["!!str ", "! ", "!!int ", "!!bool ", "!local ", "&a ", "!!float "]) + \
            rng.choice(["8080", '"yes"', "''", "x", "1.5", "0x1F", "|\n" + " " * deeper + "0xF",
                        ">\n" + " " * deeper + "2024-01-02"])
    if roll < 0.035:  # an anchor or alias with no blank after its name
        return " " + rng.choice(["&a:b", "*a:b", "&a.b", "*a.b", "&a-b:c"])
    if roll < 0.45:
        if (text[:1] in RISKY_STARTS or ": " in text or " #" in text) and rng.random() < 0.8:
            text = "x " + text  # most people notice an indicator in front
        return " " + text  # plain, as typed
    if roll < 0.6:
        return " " + _single(text)
    if roll < 0.75:
        return " " + _double(rng, text)
    if roll < 0.87:
        header = rng.choice(["|", ">", "|-", ">-", "|+", ">+", "|2", ">1-", "| # keep", "|#", ">-#keep"])
        lines = [rng.choice(TEXTS + TYPED_LOOKING) for _ in range(rng.randint(0, 3))]
        if lines and rng.random() < 0.2:
            lines.insert(rng.randrange(len(lines)), "")
        if rng.random() < 0.15:
            lines.append("  more: indented")
        pad = " " * deeper
        body = "".join("\n" + (pad + l if l else "") for l in lines)
        return " " + header + body
    words = ("lorem ipsum dolor" + (": " if rng.random() < 0.15 else " ") + "sit amet, consectetur " + text).split()
    wrapped = _folded_lines(rng, words, deeper)
    style = rng.random()
    if style < 0.5:
        return " " + wrapped
    if style < 0.75:
        return " " + _single(wrapped)
    wrapped = wrapped.replace("\\", "\\\\").replace('"', '\\"')
    if rng.random() < 0.2:  # an escaped blank or tab stays where the line folds
        wrapped = wrapped.replace("\n", rng.choice(["\\ ", "\\\t", "\\  "]) + "\n", 1)
    return " " + '"' + wrapped + '"'


def _maybe_quoted(rng, text, plain, single):
    """`text` plain below `plain`, single-quoted below `single`, else double-quoted."""
    roll = rng.random()
    if roll < plain:
        return text
    if roll < single:
        return _single(text)
    return '"' + text + '"'


def _key(rng, name):
    return _maybe_quoted(rng, name, 0.85, 0.92)


def _comment(rng):
    return rng.choice(COMMENTS)


def _tail(rng):
    """What may follow a value on its line."""
    roll = rng.random()
    if roll < 0.1:
        return " " + _comment(rng)
    if roll < 0.13:
        return "\t" + _comment(rng)
    if roll < 0.15:
        return " "
    return ""


def _flow_items(rng, items):
    sep = rng.choice([", ", ",", " , "])
    return sep.join(_maybe_quoted(rng, t, 0.7, 0.85) for t in items)


def _classes(rng):
    names = rng.sample(NAMES, rng.randint(0, 4))
    if rng.random() < 0.05:
        names.append(rng.choice(TYPED_LOOKING + TEXTS))
    if rng.random() < 0.04 and names:
        names.append(names[0])
    roll = rng.random()
    indent = rng.choice([0, 0, 2, 4])
    pad = " " * indent
    if roll < 0.45:
        if not names:
            return "classes:" + rng.choice(["", " []"]) + _tail(rng)
        lines = ["classes:" + _tail(rng)]
        for name in names:
            value = _scalar(rng, indent) if rng.random() < 0.1 else " " + _key(rng, name)
            if rng.random() < 0.03:  # a mapping to YAML, whatever quotes it holds
                value = " " + rng.choice(["it's: x", "a 'b: c'", "it\"s:", "'a #b': c", "\"it's\": x"])
            lines.append(pad + "-" + value + _tail(rng))
            if rng.random() < 0.05:
                lines.append(pad + " " * rng.randint(1, 3) + rng.choice(["- nested", "more", "# note"]))
        return "\n".join(lines)
    if roll < 0.7:
        items = _flow_items(rng, names)
        if rng.random() < 0.05:  # a mapping with a quoted key, a comma inside it
            items += (", " if items else "") + rng.choice(["'a, b': c", '"a, b":c', "x'y: z"])
        return "classes: [" + items + "]" + _tail(rng)
    if roll < 0.75:
        return "classes: {}" + _tail(rng)
    # A classes mapping, some classes with parameters.
    lines = ["classes:" + _tail(rng)]
    pad = " " * rng.choice([1, 2, 2, 4])
    for name in names or ["base"]:
        params = rng.random()
        if params < 0.5:
            lines.append(pad + _key(rng, name) + ":" + _tail(rng))
        elif params < 0.7:
            lines.append(pad + name + ": {servers: [a, b]" + rng.choice(["}", ",\n" + pad + "iburst: true}"]))
        elif params < 0.75:
            lines.append(pad + name + ": ~")
        elif params < 0.8:
            # Its value below its name, going on at the names' depth, or a
            # list at that depth: the class's parameters either way.
            lines.append(pad + name + ":" + rng.choice(["", " # list"]))
            lines.extend(rng.choice([
                [pad + "  {servers: [a,", pad + "b]}"],
                [pad + "  [a,", pad + "b]"],
                [pad + "  'x", pad + "db: y'"],
                [pad + "- a", pad + "- b: c"],
                [pad + "- {x: 1,", pad + "mail: 2}"],
                [pad + "- " + (rng.choice(TEXTS + TYPED_LOOKING).strip() or "x")]]))
        elif params < 0.85:
            # A flow collection in a parameter, going on shallower than the
            # class names: no class on those lines.
            lines.append(pad + name + ":")
            lines.append(pad + "  " + rng.choice(PARAMETER_NAMES) + ": " + rng.choice(["{2,", "[a,", "{x: 1,"]))
            shallow = " " * rng.randint(1, max(1, len(pad) - 1))
            lines.append(shallow + rng.choice(["'': }", "b]", "b: 2}", "c, d]"]))
        else:
            lines.append(pad + name + ":")
            lines.append(pad + "  " + rng.choice(PARAMETER_NAMES) + ":" + _scalar(rng, len(pad) + 2))
    return "\n".join(lines)


def _parameters(rng):
    roll = rng.random()
    if roll < 0.05:
        return "parameters:" + rng.choice([" {}", "", " {site: ams1}"])
    indent = rng.choice([2, 2, 2, 1, 4])
    pad = " " * indent
    lines = ["parameters:" + _tail(rng)]
    # People seldom name a parameter twice; now and then one does.
    names = rng.sample(PARAMETER_NAMES, 6)
    if rng.random() < 0.03:
        names[1] = names[0]
    for name in names[:rng.randint(1, 6)]:
        if rng.random() < 0.1:
            name = _text(rng)
        if name == "" or "\n" in name:
            name = "site"
        kind = rng.random()
        if kind < 0.04:
            lines.append(pad + _comment(rng))
        elif kind < 0.07:
            lines.append("")
        if kind < 0.75:
            lines.append(pad + _key(rng, name) + ":" + _scalar(rng, indent) + _tail(rng))
        elif kind < 0.8:  # a nested mapping
            lines.append(pad + _key(rng, name) + ":")
            for _ in range(rng.randint(1, 3)):
                lines.append(pad + "  " + rng.choice(PARAMETER_NAMES) + ":" + _scalar(rng, indent + 2))
        elif kind < 0.85:  # a block list
            lines.append(pad + name + ":")
            inner = pad + rng.choice(["", "  "])
            for _ in range(rng.randint(1, 3)):
                lines.append(inner + "-" + _scalar(rng, len(inner)))
        elif kind < 0.9:  # a flow collection
            lines.append(pad + name + ": " + rng.choice(["[a, b]", "[]", "{}", "{a: 1, b: [x]}", "[1, 2,\n"
                                                          + pad + "  3]"]))
        elif kind < 0.93:  # an explicit key
            lines.append(pad + "? " + name)
            lines.append(pad + ":" + _scalar(rng, indent))
        elif kind < 0.96:  # the value on the line after its key
            lines.append(pad + name + ":")
            lines.append(pad + "  " + _text(rng).strip() or "x")
        else:  # a tab after the colon, or in the name
            if rng.random() < 0.3:
                name = rng.choice(['": "', "'a: b'", '"ab"'])
            lines.append(pad + name + rng.choice([":\t", "\t:", ": \t"]) + _text(rng))
    return "\n".join(lines)


def _environment(rng):
    roll = rng.random()
    if roll < 0.7:
        value = " " + rng.choice(ENVIRONMENTS)
    elif roll < 0.8:
        value = _scalar(rng, 0)
    elif roll < 0.85:
        value = rng.choice(["", " ~", " ''", " null"])
    elif roll < 0.9:
        value = " " + rng.choice(ENVIRONMENTS) + "\n" + " " * rng.randint(1, 2) + rng.choice(["-", "- x", "more"])
    else:
        value = " " + _single(rng.choice(ENVIRONMENTS)) + rng.choice(["# default", " # default", ""])
    return "environment:" + value + _tail(rng)


def _node(rng):
    sections = [_classes(rng), _parameters(rng), _environment(rng)]
    rng.shuffle(sections)
    sections = [s for s in sections if rng.random() < 0.9]
    lines = []
    if rng.random() < 0.1:
        lines.append(rng.choice(["---", "---", "--- # node", "%YAML 1.1\n---", "%FOO 1\n---"]))
    for section in sections:
        if rng.random() < 0.1:
            lines.append(_comment(rng))
        if rng.random() < 0.05:
            lines.append("")
        lines.append(section)
    if rng.random() < 0.05:
        lines.append(rng.choice(["...", "---", "--- x"]))
    text = "\n".join(lines) + ("\n" if rng.random() < 0.9 else "")
    if rng.random() < 0.08:
        text = text.replace("\n", "\r\n")
    if rng.random() < 0.03:
        text = "\ufeff" + text
    return text


def _mutate(rng, text):
    """One small change at a random place, as a slip of the hand or a
    broken template makes."""
    at = rng.randrange(len(text) + 1)
    roll = rng.random()
    if roll < 0.5:
        return text[:at] + rng.choice(INSERTS) + text[at:], None
    if roll < 0.7 and text:
        return text[:at] + text[at + 1:], None
    if roll < 0.8 and text:
        return text[:at] + text[at:at + 1] * 2 + text[at + 1:], None
    if roll < 0.95:
        nl = [i for i, c in enumerate(text) if c == "\n"]
        if nl:
            i = rng.choice(nl)
            return text[:i] + rng.choice(["\r", "\u0085", "\u2028", "\u2029", "\t\n", " \n", "\n\t"]) + text[i + 1:], None
        return text, None
    return text, at  # a raw byte that is not UTF-8, inserted into the encoded answer


def answers(seed, count, mutated=0.2):
    rng = random.Random(seed)
    out = []
    for _ in range(count):
        text = _node(rng)
        raw_at = None
        if rng.random() < mutated:
            for _ in range(rng.choice([1, 1, 2])):
                text, raw_at = _mutate(rng, text)
        body = text.encode("utf-8", "surrogatepass")
        if raw_at is not None:
            cut = len(text[:raw_at].encode("utf-8"))
            body = body[:cut] + rng.choice(RAW_BYTES) + body[cut:]
        out.append(body)
    return out


if __name__ == "__main__":
    import sys
    for answer in answers(int(sys.argv[1]), int(sys.argv[2])):
        print(repr(answer))
