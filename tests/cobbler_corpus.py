"""Nodes as the classification server writes them, with the Strings Puppet
must read back from the program's document. Each body is exactly what PyYAML
makes of the node: yaml.dump(data, default_flow_style=False), so non-ASCII
comes as double-quoted escapes, long texts are folded at 80 columns and texts
with line breaks become multi-line quoted scalars. Run by Debian's
/usr/bin/python3 (it has the yaml module); the nodes are the same every run.

Beside these flat nodes, --structured makes the nodes that only the yaml
reading carries (VARNOK_DATA=yaml): classes with parameters, nested mappings,
lists and typed scalars, each dumped the way every server version dumps it
(block style, the old default flow style and all flow).

Usage: cobbler_corpus.py [--environments a,b,c] [--structured]   (JSON on stdout)

Each node: name, category, body, and what Puppet must see. With the default
reading (flat nodes only): classes, environment (null when the document
leaves it out: none, "testing" or the empty text) and parameters (enc_role
and enc_env included), all texts. With the yaml reading: `typed`, PyYAML's safe_load of the body put into the
ENC layout as tagged values (see typed()), or null when the program must
refuse the answer."""
import datetime
import json
import math
import random
import sys

import yaml

SEED = 20240613
NODES_PER_CATEGORY = 16
MIXED_NODES = 64

_LONG_WORDS = " ".join(["lorem", "ipsum", "dolor", "sit", "amet"] * 5)
_LONG_COLON = "description: this host serves the shop front end for the western region, ask ops"

# Texts by kind. Everything is valid Unicode without U+FEFF or surrogates.
CATEGORIES = {
    "plain": ["base", "ntp", "role::web", "profile::db::mysql", "web01.example.com", "Hello World", "a-b_c",
              "x", "it's", "a\\b\"c", "a#b", "a:b", "50%", "semi;colon", "plus+sign", "C++"],
    "scripts": ["Gr\u00fc\u00dfe aus M\u00fcnchen", "Stra\u00dfe", "\u00c4\u00d6\u00dc\u00e4\u00f6\u00fc\u00df",
                "caf\u00e9 na\u00efve", "\u041c\u043e\u0441\u043a\u0432\u0430",
                "\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440",
                "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac", "\u03b1\u03b2\u03b3: \u03b4",
                "\u6771\u4eac", "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8", "\u4e2d\u6587",
                "\uc11c\uc6b8", "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
                "\u0928\u092e\u0938\u094d\u0924\u0947 \u0926\u0941\u0928\u093f\u092f\u093e",
                "\u00e9", "\u00a0nbsp\u00a0", "\u00bfqu\u00e9?", "\u2603 snow", "\u20ac 5"],
    "emoji": ["\U0001F680", "deploy \U0001F680 now", "\U0001F44D\U0001F3FD", "\U0001F1E9\U0001F1EA",
              "\U0001F468\u200d\U0001F469\u200d\U0001F467", "\U0001F600: smile", "\U00010348 gothic",
              "mixed \u00fc\U0001F600\u6771"],
    "quotes": ["it's", "it's: yes", "'quoted'", "say \"hi\"", "\"", "'", "''", "back\\slash",
               "C:\\Program Files\\x", "a\\nb", "\\", "mixed 'single' and \"double\"", "'a' #b",
               "\"\\u00fc\"", "'''", "don't 'stop': me"],
    "long": [_LONG_WORDS, _LONG_COLON, "x" * 100, "x" * 90 + " " + "y" * 90,
             "it's " * 20, "Gr\u00fc\u00dfe " * 20, "w  " * 40, "say \"hi\" " * 12,
             "a:" + "b" * 100, " ".join(str(i) for i in range(40)), "#" + "c " * 50,
             "\u6771" * 50, "tab\tin " * 15, "trailing " * 12, " leading " * 12],
    "multiline": ["line1\nline2", "a\n\nb", "a\n  indented\nc", "\nleading", "trailing\n", "a\n\n\nb",
                  "x\n y", "a\r\nb", "para one.\n\n" + _LONG_WORDS, "key: v\n- item", "# not\n# comment",
                  "one\ntwo\nthree\nfour", "\u00fc\nber", "it's\nhere", " lead\ntrail ", "a\n\tb"],
    "control": ["\u0001", "a\u001bb", "\u007f", "x\u0080", "\u009f", "a\rb", "a\u0085b", "a\u2028b",
                "a\u2029b", "a\tb", "\t", "bell\u0007", "\u0008back", "vt\u000bff\u000c", "\u001f",
                "esc \u001b[31mred\u001b[0m"],
    "comment": ["a #b", "#start", "x # y", "C# and F#", "# ", "a\t#b", "url#frag", "a #"],
    "blanks": [" lead", "trail ", "  both  ", " ", "   ", "a  b", "\u3000wide", "a \t b"],
    "words": ["yes", "no", "on", "off", "true", "false", "null", "y", "n", "~", "Yes", "NO", "True", "FALSE",
              "Null", "NULL", "On", "OFF", "nil", "testing", "Testing", "testing "],
    "numbers": ["8080", "007", "1.5", "1e5", "0x1F", "0o17", "-1", "+1", "1_000", ".inf", ".nan", "3.14159",
                "0", "-0.0", "1,000", "0b101"],
    "times": ["12:30", "23:59:59", "1:2:3", "2024-01-02", "2024-01-02 10:00:00", "2024-01-02T10:00:00Z",
              "10:00 UTC", "2024-13-45"],
    "addresses": ["00:1a:2b:3c:4d:5e", "AA:BB:CC:DD:EE:FF", "00-1A-2B-3C-4D-5E", "fe80::1", "::1",
                  "2001:db8::1", "192.168.0.1", "10.0.0.0/8"],
    "urls": ["http://example.com/x?y=1&z=2#frag", "https://cobbler.example.com:8443/cblr/svc/op/ks/system/web01",
             "ftp://u:p@host/", "file:///etc/hosts", "ldap://ldap.example.com/dc=example,dc=com",
             "mailto:ops@example.com", "https://example.com/a b", "puppet:///modules/x/y"],
    "indicators": ["- x", "? x", "[a, b]", "{a: 1}", "&anchor", "*alias", "!tag", "%x", "@at", "`tick", "|",
                   ">", "---", "...", "a, b", ":a", "::ntp", "-", "?", "!!str x"],
    "empty": [""],
}

# Values the server may send as YAML scalars that are not texts; Puppet must
# get the text yaml.dump wrote for each.
NONSTRINGS = [0, 1, 8080, -1, 2 ** 40, 10 ** 20, 1.5, -0.25, 1e20, 1e-7, 100.0, float("inf"), float("-inf"),
              True, False]


# Names a parameter can have: PyYAML writes long or multi-line keys as
# explicit `? key` entries, which the server's answers never hold.
def _usable_name(text):
    return text != "" and not yaml.dump({text: 0}, default_flow_style=False).startswith("? ")


def dumped(value):
    """The text yaml.dump writes for a scalar that is not a string."""
    line = yaml.dump({"k": value}, default_flow_style=False)
    assert line.startswith("k: ") and line.count("\n") == 1, line
    return line[3:-1]


def _node(rng, name, category, pool, environments):
    classes = []
    for text in rng.sample(pool, min(len(pool), rng.randint(0, 4))) + (["base"] if rng.random() < 0.5 else []):
        if text not in classes:
            classes.append(text)
    parameters = {}
    names = [t for t in pool if _usable_name(t)] + ["site", "role", "ntp_server", "owner"]
    for _ in range(rng.randint(1, 6)):
        key = rng.choice(names)
        if category == "nonstrings" or rng.random() < 0.1:
            parameters[key] = rng.choice(NONSTRINGS)
        else:
            parameters[key] = rng.choice(pool)
    if rng.random() < 0.05:
        parameters["enc_role"] = "from the server"  # replaced by the program
    data = {"classes": classes, "parameters": parameters}
    roll = rng.random()
    if roll < 0.05:
        environment = None  # the server names none
    elif environments:
        environment = rng.choice(environments)
    elif roll < 0.15:
        environment = "testing"
    elif roll < 0.35:
        environment = "production"
    else:
        environment = rng.choice(pool)
    if environment is not None:
        data["environment"] = environment

    body = yaml.dump(data, default_flow_style=False)
    want = {k: v if isinstance(v, str) else dumped(v) for k, v in parameters.items()}
    want["enc_role"] = classes
    if environment is not None:
        want["enc_env"] = environment
    return {"name": name, "category": category, "body": body, "classes": classes,
            "environment": _named(environment), "parameters": want}


def _named(environment):
    """The environment the document names: the program leaves out "testing"
    and the empty text (which names none), and Puppet keeps the requested
    one; enc_env still carries them."""
    return None if environment in ("testing", "") else environment


def corpus(environments=None):
    rng = random.Random(SEED)
    nodes = []
    for category, pool in list(CATEGORIES.items()) + [("nonstrings", CATEGORIES["plain"])]:
        for i in range(NODES_PER_CATEGORY):
            nodes.append(_node(rng, f"{category}-{i:02d}.example.com", category, pool, environments))
    everything = [t for pool in CATEGORIES.values() for t in pool]
    for i in range(MIXED_NODES):
        nodes.append(_node(rng, f"mixed-{i:02d}.example.com", "mixed", everything, environments))
    return nodes


# The server's data beyond flat texts. Each node's data is dumped in every
# style the server has used: yaml.dump's block style (default_flow_style=False,
# today's servers), its old default (None: collections of scalars inline) and
# all flow (True).
STRUCTURED_SEED = 20240614
STRUCTURED_NODES_PER_CATEGORY = 12
STYLES = {"block": False, "oldflow": None, "flow": True}

CLASS_NAMES = ["ntp", "base", "apache", "apache::vhost", "role::web", "profile::db::mysql", "mysql::db", "users",
               "sudo::conf", "motd", "nginx::resource::server", "yes", "8080"]
PARAMETER_NAMES = ["port", "servers", "site", "ntp_servers", "options", "users", "limits", "vhosts", "enabled",
                   "ratio", "tags", "owner", "settings", "packages", "mounts", "docroot", "ensure"]
INTS = [0, 1, -1, 8080, 65535, -42, 2 ** 31, 2 ** 40, 10 ** 18, 2 ** 63 - 1, -2 ** 63]
FLOATS = [1.5, -0.25, 1e20, 1e-07, 100.0, 0.1, -0.0, 0.0, math.pi, 1e16, 123456.789, 2.5e-300,
          1.7976931348623157e308, 5e-324, -1e-05]
# Texts that PyYAML quotes because its reader would type them.
TYPED_LOOKING = ["~", "null", "Null", "", " ", "yes", "No", "on", "OFF", "true", "False", "y", "n", "8080", "-1",
                 "+1", "0x1F", "0o17", "0b101", "017", "1_000", "1:30", "08:30", "1.5", "1e3", "1.0e+20", ".inf",
                 "-.inf", ".nan", "2024-01-02", "2024-01-02 10:00:00", "2024-01-02T10:00:00Z", "12:30:00",
                 "<<", "=", "!!str", "&a", "*a", "- x", "{a: 1}", "[]", "{}", "#x", "a: b", "@x", "%x", "|", ">"]
# Timestamps the server's data may hold as dates: PyYAML writes them plain,
# and the program carries the text written.
DATES = [datetime.date(2024, 1, 2), datetime.datetime(2024, 1, 2, 10, 0, 0),
         datetime.datetime(2024, 1, 2, 10, 0, 0, 500000)]
# Mapping keys of other types than texts, inside nested parameters, and texts
# that Ruby's reader would take otherwise: "<<" is a merge key to Psych even
# quoted, when its value is a mapping or a list of them.
TYPED_KEYS = [0, 1, -5, 8080, True, False, None, 1.5, -0.25, 100.0, "1", "true", "~", "", "<<"]
# What the program refuses: floats Puppet cannot take, ints outside 64 bits.
REFUSED = [float("inf"), float("-inf"), float("nan"), 2 ** 64, 2 ** 63, -2 ** 63 - 1, 10 ** 20]


def _text(rng):
    roll = rng.random()
    if roll < 0.4:
        return rng.choice(TYPED_LOOKING)
    if roll < 0.7:
        return rng.choice([t for pool in CATEGORIES.values() for t in pool])
    return rng.choice(["0.pool.ntp.org", "present", "/var/www/html", "web01.example.com", "ams1", "root"])


def _scalar(rng):
    roll = rng.random()
    if roll < 0.35:
        return _text(rng)
    if roll < 0.6:
        return rng.choice(INTS)
    if roll < 0.8:
        return rng.choice(FLOATS)
    if roll < 0.93:
        return rng.choice([True, False])
    return None


def _mapping(rng, depth, keys=None):
    out = {}
    for _ in range(rng.randint(0, 4)):
        if keys is not None:
            key = rng.choice(keys)
        elif rng.random() < 0.4:
            key = rng.choice(TYPED_KEYS)
        else:
            key = rng.choice(PARAMETER_NAMES)
        out[key] = _value(rng, depth - 1)
    return out


def _value(rng, depth):
    roll = rng.random()
    if depth > 0 and roll < 0.2:
        return _mapping(rng, depth)
    if depth > 0 and roll < 0.4:
        return [_value(rng, depth - 1) for _ in range(rng.randint(0, 4))]
    return _scalar(rng)


def _class_parameters(rng):
    roll = rng.random()
    if roll < 0.25:
        return None
    if roll < 0.4:
        return {}
    return {rng.choice(PARAMETER_NAMES): _value(rng, 2) for _ in range(rng.randint(1, 4))}


# What each category's parameters hold; all draw from one generator.
def _parameters(rng, category):
    names = PARAMETER_NAMES
    if category == "numbers":
        return {rng.choice(names): rng.choice(INTS + FLOATS + [True, False, None]) for _ in range(rng.randint(2, 8))}
    if category == "texts":
        return {rng.choice(names + TYPED_LOOKING[5:]): rng.choice([_text(rng), rng.choice(TYPED_LOOKING)])
                for _ in range(rng.randint(2, 8))}
    if category == "lists":
        kinds = [lambda: [_scalar(rng) for _ in range(rng.randint(1, 5))],
                 lambda: [_mapping(rng, 2, PARAMETER_NAMES) for _ in range(rng.randint(1, 3))],
                 lambda: [[_scalar(rng) for _ in range(rng.randint(0, 3))] for _ in range(rng.randint(1, 3))],
                 lambda: [], lambda: {}, lambda: [None, "", []]]
        return {rng.choice(names): rng.choice(kinds)() for _ in range(rng.randint(1, 5))}
    if category == "nested":
        parameters = {rng.choice(names): _mapping(rng, rng.randint(1, 5)) for _ in range(rng.randint(1, 4))}
        if rng.random() < 0.4:  # "<<" over what Psych would merge
            where = parameters if rng.random() < 0.5 else parameters[rng.choice(list(parameters))]
            where["<<"] = rng.choice([_mapping(rng, 2, names), [_mapping(rng, 1, names)], []])
        return parameters
    if category == "dates":
        return {rng.choice(names): rng.choice(DATES + [[rng.choice(DATES)], {"since": rng.choice(DATES)}])
                for _ in range(rng.randint(1, 3))}
    if category == "topkeys":  # names of other types than texts: the program takes the text written
        return {rng.choice(TYPED_KEYS + [2 ** 40, 1e20, datetime.date(2024, 1, 2)] + names): _scalar(rng)
                for _ in range(rng.randint(1, 5))}
    if category == "refused":
        where = rng.choice([lambda v: v, lambda v: [1, v], lambda v: {"deep": {"er": v}}])
        return {"port": 8080, rng.choice(names): where(rng.choice(REFUSED))}
    return {rng.choice(names): _value(rng, 3) for _ in range(rng.randint(0, 6))}


def _structured_data(rng, category, environments):
    data = {}
    if category == "classmap" or (category not in ("classlist", "empty") and rng.random() < 0.3):
        data["classes"] = {rng.choice(CLASS_NAMES): _class_parameters(rng) for _ in range(rng.randint(1, 5))}
    elif category == "empty":
        data["classes"] = rng.choice([[], {}])
    else:
        data["classes"] = list(dict.fromkeys(rng.choice(CLASS_NAMES) for _ in range(rng.randint(0, 4))))
    data["parameters"] = {} if category == "empty" else _parameters(rng, category)
    if rng.random() < 0.1:
        data["parameters"]["enc_role"] = ["from", "the", "server"]  # replaced by the program
    if environments:
        data["environment"] = rng.choice(environments)
    else:
        data["environment"] = rng.choice(["production", "production", "testing", "staging", None, 2024, True, "2024"])
    return data


def structured(environments=None):
    rng = random.Random(STRUCTURED_SEED)
    nodes = []
    for category in ["classlist", "classmap", "nested", "lists", "numbers", "texts", "dates", "topkeys", "empty",
                     "mixed", "refused"]:
        for i in range(STRUCTURED_NODES_PER_CATEGORY):
            data = _structured_data(rng, category, environments)
            # Every node in block style, the older servers' style and, for a
            # third of them, all flow.
            for style, flow in STYLES.items():
                if style == "flow" and i % 3:
                    continue
                body = yaml.dump(data, default_flow_style=flow)
                nodes.append({"name": f"{category}-{i:02d}-{style}.example.com", "category": f"{category}/{style}",
                              "body": body, "typed": typed_view(body)})
    return nodes


def _written(value):
    """The text PyYAML writes for a scalar, which the program carries as the
    name or environment it is."""
    return value if isinstance(value, str) else dumped(value)


def _refused(value):
    if isinstance(value, float):
        return not math.isfinite(value)
    if isinstance(value, bool):
        return False
    if isinstance(value, int):
        return not -2 ** 63 <= value < 2 ** 63
    if isinstance(value, list):
        return any(_refused(v) for v in value)
    if isinstance(value, dict):
        return any(_refused(k) or _refused(v) for k, v in value.items())
    return False


def typed(value):
    """A value as tagged JSON, so that the Ruby checks see its exact type:
    ["str", s], ["int", decimal], ["float", repr], ["bool", b], ["null"],
    ["seq", [items]] and ["map", [[key, value], ...]] in order. A timestamp
    is the text PyYAML wrote for it."""
    if value is None:
        return ["null"]
    if isinstance(value, bool):
        return ["bool", value]
    if isinstance(value, int):
        return ["int", str(value)]
    if isinstance(value, float):
        return ["float", repr(value)]
    if isinstance(value, str):
        return ["str", value]
    if isinstance(value, (datetime.date, datetime.datetime)):
        return ["str", dumped(value)]
    if isinstance(value, list):
        return ["seq", [typed(v) for v in value]]
    if isinstance(value, dict):
        return ["map", [[typed(k), typed(v)] for k, v in value.items()]]
    raise TypeError(f"no tag for {value!r}")


# The tags the program takes when written out, !!timestamp among them: PyYAML
# writes it for a date and time inside a flow collection, read as its text.
CORE_TAGS = {"tag:yaml.org,2002:" + t for t in ("str", "int", "float", "bool", "null", "seq", "map", "timestamp")}


def _other_tag(body):
    return any(getattr(e, "tag", None) not in CORE_TAGS | {None} for e in yaml.parse(body))


def typed_view(body):
    """What Puppet must read in the program's document with VARNOK_DATA=yaml:
    PyYAML's reading of the answer in the ENC layout, or None when the
    program must refuse it."""
    data = yaml.safe_load(body) or {}
    if _refused(data) or _other_tag(body):
        return None
    classes = data.get("classes")
    if classes is None:
        classes = []
    names = list(classes)
    environment = data.get("environment")
    if environment is not None:
        environment = _written(environment)
    parameters = {}
    for key, value in (data.get("parameters") or {}).items():
        parameters[_written(key)] = value  # the last of equal names wins
    parameters["enc_role"] = names
    if environment is not None:
        parameters["enc_env"] = environment
    parameters = dict(sorted(parameters.items(), key=lambda kv: kv[0].encode()))
    return {"classes": typed(classes), "environment": _named(environment), "parameters": typed(parameters)}


def main(argv):
    environments = None
    if argv[:1] == ["--environments"]:
        environments = argv[1].split(",")
        argv = argv[2:]
    if argv not in ([], ["--structured"]):
        sys.exit(__doc__)
    if argv:
        nodes = structured(environments)
    else:
        nodes = corpus(environments)
        for node in nodes:
            node["typed"] = typed_view(node["body"])
    json.dump(nodes, sys.stdout, ensure_ascii=True, indent=0)


if __name__ == "__main__":
    main(sys.argv[1:])
