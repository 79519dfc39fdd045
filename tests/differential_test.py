"""Hand-written-style answers (handwritten.py) through both readings, each
judged against libyaml's reading through PyYAML, yaml.CSafeLoader.

The default reading carries flat texts: an answer's expected node is
CSafeLoader's reading with every scalar as the text it holds, shaped as the
by-design rows of doc/reading.md say. With VARNOK_DATA=yaml the node is CSafeLoader's
reading itself, types included. The program's document is read back by
Puppet's exec terminus (tests/differential_read.rb): the writer resolves
plain texts as Puppet's Psych does, and leaves some plain that CSafeLoader
would not read as texts (`=` is YAML 1.1's value key to it, `<<` a merge).

Each answer ends as one of: the same node; refused by both; refused by a rule
doc/reading.md lists (REFUSALS); read apart as a row of it says (ALLOWANCES); or
an unexplained difference, which fails the test, grouped by kind with the
shortest answer of each kind. Any run that crashes, hangs, writes to standard
output on failure or more than one line to standard error fails it too.

Run by Debian's /usr/bin/python3, which has the yaml module with libyaml."""
import base64
import collections
import json
import os
import re
import resource
import subprocess
import sys
import tempfile
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

import yaml

import handwritten
import harness

HERE = os.path.dirname(os.path.abspath(__file__))
SEED = int(os.environ.get("DIFFERENTIAL_SEED", "2121"))
COUNT = int(os.environ.get("DIFFERENTIAL_ANSWERS", "2000"))
RUBY = os.environ.get("RUBY", "ruby")
KEYS = ("classes", "parameters", "environment")
CORE_TAGS = {"tag:yaml.org,2002:" + t for t in ("str", "int", "float", "bool", "null", "seq", "map", "timestamp")}
# What the default reading trims at the ends of a value: white space beyond ASCII.
UNICODE_BLANKS = "\u00a0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a\u202f\u205f\u3000"
# ...and with them the ASCII white space that Unicode white space kept inside a plain text.
TRIMMED = UNICODE_BLANKS + " \t"
EXAMPLES_PER_KIND = 1
SHRUNK_KINDS = 16  # examples cut down, most frequent kinds first, to bound a failing run's time


class Unreadable(Exception):
    """The answer holds what the reading cannot carry: `rule` names the
    row of doc/reading.md that says it fails (None when no row says so)."""

    def __init__(self, rule, what):
        super().__init__(what)
        self.rule = rule


# Refusals by a rule of doc/reading.md: rule -> (readings, message pattern,
# the text of it the rule stands for). A refusal counts as explained only when the answer
# holds what the rule is about (the rule is in the answer's `rules`).
REFUSALS = {
    "top-key": ("text yaml", r"unexpected top-level key ",
                'Messages: `parse ENC for "NAME": unexpected top-level key "KEY"` | a key other than `classes`, `parameters`, '
                '`environment` (case counts) | the server\'s template; a byte-order mark at the start'),
    "top-line": ("text", r"unexpected line: ",
                 'Messages: `parse ENC for "NAME": unexpected line: "LINE"` | a top-level line is not `key: value` (a `---`, `key:value`, '
                 'or a key line ending in `:` and a carriage return)'),
    "inline-classes": ("text", r"unsupported inline classes value: ",
                       "Messages: `classes:` followed on its line by something other than `[...]` or `{}`, or by a "
                       "list with an item that YAML reads as a mapping (`[a, b: c]`)"),
    "inline-parameters": ("text", r"unsupported inline parameters value: ",
                          "Messages: `parameters:` followed on its line by something other than `{}`"),
    "block-list": ("text", r"unexpected parameters entry: ",
                   'a block list under a parameter | fails | `unexpected parameters entry: "  - a"`'),
    "explicit-key": ("text", r"unexpected (parameters entry|classes entry|line): ",
                     'an explicit `? key` entry | fails | `unexpected parameters entry: "  ? key"`'),
    "next-line": ("text", r"unexpected parameters entry: ",
                  "a value on the line after its key | the empty text; the line is passed over (under a parameter, "
                  "read as the rows above say)"),
    "unclosed-quote": ("text", r"unexpected parameters entry: ",
                       "a quoted parameter value continued on a deeper line and never closed | fails"),
    "raw-break": ("text", r"unexpected line: ",
                  "a carriage return before no line feed (nor at the answer's end), U+0085, U+2028 or U+2029, written "
                  "raw | fails (`unexpected line`), inside quotes too"),
    "property": ("text", r"unsupported anchor, alias or tag: ",
                 "anchors (`&s`), aliases (`*s`) and tags (`!!str`) | fail: `unsupported anchor, alias or tag`"),
    "tab-colon": ("text", r"unexpected (line|parameters entry|classes entry): ",
                  "a tab after the colon, or tabs as indentation | after the colon fails (`unexpected line`; under `classes` or "
                  "`parameters`, that block's `unexpected classes entry` or `unexpected parameters entry`)"),
    "entry-line": ("text", r"unexpected (parameters|classes) entry: ",
                   "Messages: a parameters line is not `name: value` (for example `name:value`, a list item `- a: b`, a flow "
                   "collection `{a: 1}: b`) ... a classes line "
                   "is neither `- name` nor `name: ...`, or is an item that YAML reads as a mapping or a list (`- a: b`, "
                   "`- a:`, `- - a`, `- [a]`)"),
    "tag": ("yaml", r"^(unsupported tag |\S+ on a (list|mapping|scalar))",
            "The `yaml` reading refuses ... tags other than YAML's core ones (`!!binary`, `!!set`, `!!python/...`, "
            "local tags)"),
    "merge": ("yaml", r"^unsupported merge key or value indicator: ", "The `yaml` reading refuses ... merge keys (`<<`) and the "
                                                     "value key (`=`)"),
    "inf-nan": ("yaml", r"^infinite or NaN number: ", "The `yaml` reading refuses ... `.inf` and `.nan`"),
    "big-int": ("yaml", r"^integer out of range: ", "The `yaml` reading refuses ... integers outside 64 bits"),
    "anchor-twice": ("yaml", r"^duplicate anchor ", "The `yaml` reading refuses ... repeated anchors"),
    "deep": ("yaml", r"^collections nested deeper than ", "The `yaml` reading refuses ... collections nested "
                                                           "deeper than 64 levels"),
    "shape": ("yaml", r"^(top level is not a mapping|classes must be a list or a mapping|parameters must be a "
                      r"mapping|environment is not a scalar|a class list item is empty or a collection|parameters "
                      r"of class \".*\" must be a mapping)$",
              "Messages: `parse ENC for \"NAME\": top level is not a mapping`, ... | with `VARNOK_DATA=yaml`: the answer's shape is not a "
              "node's"),
}

# Differences a by-design row of doc/reading.md explains: rule -> the row. The default
# reading's expected node applies the rows whose outcome is known exactly
# (the answer then names the row among its `rows`); the rest explain a
# difference the rule's condition finds in the answer.
ALLOWANCES = {
    "flat-scalars": "`8080`, `0x1F`, `1:30`, `1.5`, `yes`, `off`, `~` | texts (`'8080'`, `'yes'`)",
    "nested": "a nested mapping under a parameter | reads it flat: the outer name with the empty text, each inner "
              "entry as a parameter of its own",
    "class-parameters": "parameters under a class in a `classes` mapping | keeps the class, ignores its parameters",
    "flow-value": "`{}`, `[]` or a flow collection as a parameter value | keeps it as the text written",
    "flow-texts": "`[a, b]`, `{}`, flow style (`parameters: {site: ams1}`) | texts",
    "next-line": "a value on the line after its key | the empty text; the line is passed over",
    "empty-environment": "`environment:` with nothing after it, or `~` | the empty environment, or the text `~`",
    "unicode-blanks": "Unicode white space (U+00A0, U+3000 ...) at the ends of a value | trimmed",
    "empty-item": "an empty item of an inline class list | dropped",
    "all-indented": "lines that are all indented | the empty node",
    "top-indented": "an indented line at the top level that no value takes, among lines that are not: before the "
                    "first key, or after a value complete on its key's line | passed over",
    "deeper-dash": "a deeper line beginning with `- ` under a class list item | passed over",
    "deeper-entry": "a parameter entry deeper than the entry above it, whose value begins on its own line | an "
                    "entry of its own",
    "shallower-class": "a classes entry less indented than the block's first entry | read as one at the first "
                       "entry's depth",
    "shallower-parameter": "a parameter entry less indented than the block's first entry | an entry of its own, "
                           "as every entry is",
    "unicode-dash": "Unicode white space (U+00A0, U+3000 ...) between a classes line's indentation and a `- ` | "
                    "trimmed: the line is a list item",
    "inner-list": "a list inside an inline class list | cut at its commas like the rest, its brackets kept in the names",
    "comma-cut": "a comma inside an inline class list | cuts there, quotes or not",
    "lone-quote": "a lone or mismatched quote that no later line closes | keeps it as written",
    "unreadable": "A text that YAML cannot read at all, such as `*** maintenance ***` or `a&b`, is a text as "
                  "written.",
    "tab-indent": "a tab after the colon, or tabs as indentation | ... as indentation, one tab is one column",
    "replaced": "`enc_role` (the class list) is added, replacing any the server sent. `enc_env` (the environment) "
                "is added when the answer has an `environment:` line, replacing any the server sent",
    "hash-in-name": "A `#` inside a name stays in it (`a #b: c` is the name `a #b`).",
    "dates": "`2024-01-02`, and `2024-13-45` (no such date) | texts | texts (Puppet reads no dates); PyYAML fails "
             "on a date that does not exist, the program passes its text",
    "null-environment": "`environment:` with nothing after it, or `~` | ... | no environment",
    "control-text": "a control character, U+FFFE or U+FFFF written raw in a text | passed on, as every byte of a "
                    "text is, and written escaped in the document | fails, as YAML does",
    "unicode-line": "a line of Unicode white space alone (U+00A0, U+3000 ...) | a blank line, passed over",
    "comment-bytes": "bytes that are not UTF-8, or a control character, inside a comment | dropped with the comment "
                     "| fails, as YAML does",
    "replaced-value": "a parameter's value or the environment that a later entry of the same name replaces, holding "
                      "what YAML refuses (bytes that are not UTF-8, a control character, `%x`) | dropped with it (only "
                      "the texts passed on are checked for UTF-8) | fails, as YAML does",
    "names-written": "Top-level parameter names, class names and the environment are the texts written (`1:` is "
                     "the name `1`), a date's without a line feed after it ... Keys that YAML's mapping holds as one "
                     "(`true:` and `TRUE:`, `1:` and `+1:`, as Python's dictionary takes `True` for 1) are one name, as "
                     "first written",
}


# --- what CSafeLoader reads -------------------------------------------------

class DatesAsText(yaml.CSafeLoader):
    """CSafeLoader with timestamps kept as their text, as the program keeps them:
    a date before a line feed (`!!timestamp |`) is the date's text without it."""


def date_text(loader, node):
    text = loader.construct_scalar(node)
    return text[:-1] if len(text) > 1 and text.endswith("\n") else text


DatesAsText.add_constructor("tag:yaml.org,2002:timestamp", date_text)


def csafe(body):
    """CSafeLoader's reading, or the exception it raises."""
    try:
        return yaml.load(body, Loader=yaml.CSafeLoader), None
    except Exception as e:  # PyYAML raises ValueError for an impossible date
        return None, e


def problem(error):
    if isinstance(error, yaml.reader.ReaderError):  # its text names the position: one kind per answer
        return f"ReaderError: {error.reason}"
    return getattr(error, "problem", None) or f"{type(error).__name__}: {error}"


def tagged(value):
    if value is None:
        return ["null"]
    if isinstance(value, bool):
        return ["bool", value]
    if isinstance(value, int):
        return ["int", value]
    if isinstance(value, float):
        return ["float", repr(value)]
    if isinstance(value, str):
        return ["str", value]
    if isinstance(value, list):
        return ["seq", [tagged(v) for v in value]]
    if isinstance(value, dict):
        return ["map", [[tagged(k), tagged(v)] for k, v in value.items()]]
    return ["other", repr(value)]


def normal(t):
    """A tagged value from either side, comparable with ==."""
    if t[0] == "float" and isinstance(t[1], float):
        return ("float", repr(t[1]))
    if t[0] == "seq":
        return ("seq", tuple(normal(v) for v in t[1]))
    if t[0] == "map":
        return ("map", tuple((normal(k), normal(v)) for k, v in t[1]))
    return tuple(t)


def document(classes, names, environment, parameters):
    """The ENC document's content as Puppet reads it: top-level keys to tagged values."""
    parameters = dict(parameters)
    parameters["enc_role"] = ["seq", [["str", n] for n in names]]
    if environment is not None:
        parameters["enc_env"] = ["str", environment]
    doc = {"classes": classes,
           "parameters": ["map", [[["str", k], v] for k, v in sorted(parameters.items(), key=lambda kv: kv[0].encode())]]}
    if environment not in (None, "", "testing"):
        doc["environment"] = ["str", environment]
    return doc


def comparable(doc):
    """A document as a dict of top-level key to normal value, the parameters
    in byte order of their names (Puppet does not care, the writer sorts)."""
    out = {}
    for key, value in doc.items():
        value = normal(value)
        if key == "parameters" and value[0] == "map":
            value = ("map", tuple(sorted(value[1], key=lambda kv: repr(kv[0]).encode())))
        out[key] = value
    return out


def events(body):
    try:
        return list(yaml.parse(body, Loader=yaml.CSafeLoader))
    except yaml.YAMLError:
        return []


def scalars(node):
    """Every scalar node under `node`, keys included."""
    if isinstance(node, yaml.ScalarNode):
        yield node
    elif isinstance(node, yaml.SequenceNode):
        for item in node.value:
            yield from scalars(item)
    elif isinstance(node, yaml.MappingNode):
        for key, value in node.value:
            yield from scalars(key)
            yield from scalars(value)


def empty(root):
    """Whether a document holds nothing (`---` alone is an empty scalar)."""
    return root is None or isinstance(root, yaml.ScalarNode) and root.tag == "tag:yaml.org,2002:null"


class Answer:
    """One answer, what CSafeLoader makes of it, and what each reading should."""

    def __init__(self, name, body):
        self.name = name
        self.body = body
        self.data, self.error = csafe(body)
        # The default reading carries texts, so only CSafeLoader's parse
        # counts there: its constructors type the texts (an impossible date,
        # `=`), which that reading does not.
        self.parse_error = self.error
        # An impossible date is the one thing CSafeLoader's constructors refuse
        # that the yaml reading passes on, as its text.
        self.date_error = False
        if self.error is not None and not isinstance(self.error, yaml.YAMLError):
            try:
                yaml.load(body, Loader=DatesAsText)
                self.date_error = True
            except Exception:
                pass
        if self.error is not None:
            try:
                yaml.compose(body, Loader=yaml.CSafeLoader)
                self.parse_error = None
            except Exception as e:
                self.parse_error = e
        self.text = body.decode("utf-8", "replace").lstrip("\ufeff")
        self.lines = re.split(r"\r?\n", self.text)
        self.rules = set()  # refusals doc/reading.md lists whose subject the answer holds
        self.rows = {"text": set(), "yaml": set()}  # by-design rows the expected nodes applied
        evs = events(body)
        if any(isinstance(e, yaml.AliasEvent) or getattr(e, "anchor", None) or getattr(e, "tag", None) for e in evs
               if not isinstance(e, (yaml.DocumentStartEvent,))):
            self.rules.add("property")
        tags = {getattr(e, "tag", None) for e in evs} - {None, "!"} - CORE_TAGS
        if tags:
            self.rules.add("tag")
        anchors = [e.anchor for e in evs if getattr(e, "anchor", None) and not isinstance(e, yaml.AliasEvent)]
        if len(anchors) != len(set(anchors)):
            self.rules.add("anchor-twice")
        if any(re.match(r"\s*\?(\s|$)", line) for line in self.lines):
            self.rules.add("explicit-key")
        if any(re.search(r":\t|\t:", line) for line in self.lines):
            self.rules.add("tab-colon")
        # `a #b: !x` is the name `a #b` to the reading, its value a tag; a comment to YAML.
        if any(re.match(r"\s*(?:-\s+)?[^:#\s](?:[^:]|:(?=\S))*\s#(?:[^:]|:(?=\S))*:\s+[&*!]", line)
               for line in self.lines):
            self.rules.add("property")
        # A key line ending in `:` and a carriage return, before a line feed or
        # at the answer's end.
        if re.search(r"^[^\s#][^\n]*:\r(\n|\Z)", self.text, re.M) or any(
                re.match(r"(---|\.\.\.|%)", line) for line in self.lines) or "\ufeff" in body.decode("utf-8", "replace"):
            self.rules.add("top-line")
        # A byte-order mark begins the key written after it, at the start or
        # (libyaml skips it there too) on a later line.
        if self.body.startswith(b"\xef\xbb\xbf") or any(line.startswith("\ufeff") for line in self.lines):
            self.rules.add("top-key")
        if re.search(r"\r(?!\n|\Z)|[\x85\u2028\u2029]", self.text):
            self.rules.add("raw-break")
        self.expected = {}
        for reading, make in (("text", self._text_node), ("yaml", self._yaml_node)):
            try:
                self.expected[reading] = make() if self.refusal(reading) is None else None
            except Unreadable as e:
                if e.rule:
                    self.rules.add(e.rule)
                self.expected[reading] = None

    def refusal(self, reading):
        """CSafeLoader's refusal as it counts for a reading, or None."""
        if reading == "text" or self.date_error:
            return self.parse_error
        return self.error

    def features(self):
        """What in the answer a difference may come from, for grouping."""
        found = []
        text = self.body.decode("utf-8", "replace")
        if re.search(r"\r(?!\n)", text):
            found.append("lone CR")
        if "\u0085" in text:
            found.append("NEL")
        if "\u2028" in text or "\u2029" in text:
            found.append("U+2028/9")
        if text.startswith("\ufeff"):
            found.append("BOM")
        return found

    # The default reading: flat texts.

    def _root(self):
        loader = DatesAsText(self.body)
        try:
            return loader, loader.get_single_node()
        except Exception:
            loader.dispose()
            raise Unreadable(None, "CSafeLoader composes no single node")

    def _source(self, node):
        return self.text[node.start_mark.index:node.end_mark.index]

    def _value_text(self, node, key):
        """A scalar value as the default reading carries it."""
        if node.start_mark.line > key.end_mark.line:
            self.rows["text"].add("next-line")
            return ""
        value = node.value
        if node.tag != "tag:yaml.org,2002:str" and node.style in (None, ""):
            self.rows["text"].add("flat-scalars")
        trimmed = value.strip(TRIMMED) if node.style in (None, "") else value
        if trimmed != value:
            self.rows["text"].add("unicode-blanks")
        return trimmed

    def _name_text(self, node):
        """A class or parameter name as the default reading carries it."""
        if node.style not in (None, ""):
            return node.value
        trimmed = node.value.strip(TRIMMED)
        if trimmed != node.value:
            self.rows["text"].add("unicode-blanks")
        return trimmed

    def _line_above(self, number):
        """The nearest line above line `number` that is neither blank nor a comment line."""
        lines = YAML_BREAKS.split(self.text)
        for text in reversed(lines[:number]):
            if text.strip() and not text.lstrip().startswith("#"):
                return text
        return ""

    def _text_node(self):
        if all_indented(self.lines):
            self.rows["text"].add("all-indented")
            return document(["seq", []], [], None, {})
        loader, root = self._root()
        try:
            return self._text_from(root)
        finally:
            loader.dispose()

    def _text_from(self, root):
        classes, names, environment, parameters = ["seq", []], [], None, {}
        if empty(root):
            return document(classes, names, environment, parameters)
        if not isinstance(root, yaml.MappingNode):
            if isinstance(root, yaml.ScalarNode) and re.match(
                    r"[^\s#](?:[^:]|:(?=\S))*\s#(?:[^:]|:(?=\S))*:(\s|$)", self._line_above(root.start_mark.line + 1)):
                # `a #b: c` is the key `a #b` to the reading, the text `a` and a comment to YAML.
                raise Unreadable("top-key", "a key holding ` #`")
            raise Unreadable("top-line", "the top level is not a mapping")
        first = None  # the first section that cannot be read; the others still add their rules
        for key, value in root.value:
            try:
                environment, classes, names, parameters = self._text_section(
                    key, value, environment, classes, names, parameters)
            except Unreadable as e:
                self.rules.update([e.rule] if e.rule else [])
                first = first or e
        if first:
            raise first
        return document(classes, names, environment, parameters)

    def _text_section(self, key, value, environment, classes, names, parameters):
        if not isinstance(key, yaml.ScalarNode) or self._name_text(key) not in KEYS:
            raise Unreadable("top-key", "a key other than the three")
        same_line = value.start_mark.line == key.end_mark.line
        if isinstance(value, yaml.ScalarNode) and value.style in ("|", ">") and not same_line and \
                value.start_mark.column == 0:
            self.rules.add("top-line")  # a block header flush on the line below: no `key: value` line
        if self._name_text(key) == "environment":
            if not isinstance(value, yaml.ScalarNode) and value.flow_style and same_line:
                # Over several lines, the text written is folded as a plain one.
                self.rows["text"].add("flow-texts")
                return re.sub(r"[ \t]*\r?\n\s*", " ", self._source(value)), classes, names, parameters
            if not isinstance(value, yaml.ScalarNode):
                raise Unreadable(None, "the environment is a collection")
            if value.value == "" and value.style in (None, ""):
                self.rows["text"].add("empty-environment")
            environment = self._value_text(value, key)
        elif self._name_text(key) == "classes":
            names = self._text_classes(key, value, same_line)
            classes = ["seq", [["str", n] for n in names]]
        else:
            parameters = {}
            self._text_parameters(key, value, same_line, parameters)
        return environment, classes, names, parameters

    def _text_classes(self, key, value, same_line):
        if isinstance(value, yaml.ScalarNode):
            if value.value == "" and value.style in (None, ""):
                if not same_line:  # a property alone on the line below: no entry
                    self.rules.add("entry-line")
                return []
            if not same_line:  # a plain text over the lines below: they are no entries
                self.rules.add("entry-line")
                self.rows["text"].add("next-line")
                return []
            raise Unreadable("inline-classes", "an inline classes scalar")
        if value.flow_style:
            if not same_line:  # the line below holds no `- name` nor `name: ...`
                raise Unreadable("entry-line", "a flow collection on the line after classes")
            if value.end_mark.line != key.end_mark.line:
                raise Unreadable("inline-classes", "an inline class list that does not close on its line")
            if isinstance(value, yaml.MappingNode):
                if value.value:
                    raise Unreadable("inline-classes", "an inline classes mapping")
                return []
            names = []
            first = None  # as in _text_from: every item adds its rules
            for item in value.value:
                if isinstance(item, yaml.MappingNode):
                    self.rules.add("inline-classes")
                    first = first or Unreadable("inline-classes", "a mapping in an inline class list")
                elif isinstance(item, yaml.SequenceNode):
                    self.rows["text"].add("inner-list")
                    first = first or Unreadable(None, "a list in an inline class list")
                elif not isinstance(item, yaml.ScalarNode):
                    first = first or Unreadable(None, "a collection in an inline class list")
                elif "," in item.value:
                    self.rows["text"].add("comma-cut")
                    first = first or Unreadable(None, "a comma in an inline class list item")
                elif self._value_text(item, key) == "":
                    self.rows["text"].add("empty-item")
                else:
                    names.append(self._value_text(item, key))
            if first:
                raise first
            return names
        if isinstance(value, yaml.MappingNode):
            if value.value and value.start_mark.line != value.value[0][0].start_mark.line:
                self.rules.add("entry-line")  # a property alone on a line above the entries
            names = []
            for name, parameters in value.value:
                if not isinstance(name, yaml.ScalarNode):
                    raise Unreadable("entry-line", "a class named by a collection")
                if not (isinstance(parameters, yaml.ScalarNode) and parameters.value == ""):
                    self.rows["text"].add("class-parameters")
                text = self._name_text(name)
                if text not in names:
                    names.append(text)
            return names
        names = []
        first = None  # as in _text_from: every item adds its rules
        for item in value.value:
            if isinstance(item, yaml.SequenceNode) and not item.flow_style and re.fullmatch(
                    r"\s*-\s*(#.*)?", self._line_above(item.start_mark.line)):
                # A list on the lines below an item with no text: deeper `- ` lines.
                self.rows["text"].add("deeper-dash")
                first = first or Unreadable(None, "a list below an empty class list item")
            elif not isinstance(item, yaml.ScalarNode):
                self.rules.add("entry-line")
                first = first or Unreadable("entry-line", "a collection as a class list item")
            elif item.style in (None, "") and item.start_mark.line != item.end_mark.line and any(
                    l.lstrip().startswith("-") for l in self.lines[item.start_mark.line + 1:item.end_mark.line + 1]):
                self.rows["text"].add("deeper-dash")
                first = first or Unreadable(None, "a deeper - line under a class list item")
            else:
                if item.value and re.fullmatch(r"\s*-\s*(#.*)?", self._line_above(item.start_mark.line)):
                    self.rules.add("entry-line")  # a deeper line after an item's (empty) text
                names.append(self._value_text(item, item))
        if first:
            raise first
        return names

    def _text_parameters(self, key, value, same_line, out):
        if isinstance(value, yaml.ScalarNode):
            if value.value == "" and value.style in (None, ""):
                if not same_line:  # a property alone on the line below: no entry
                    self.rules.add("entry-line")
                return
            if not same_line:
                raise Unreadable("next-line", "a scalar on the line after parameters")
            raise Unreadable("inline-parameters", "an inline parameters scalar")
        if value.flow_style:
            if isinstance(value, yaml.MappingNode) and not value.value and same_line:
                return
            if not same_line:  # the line below holds no `name: value`
                raise Unreadable("entry-line", "a flow collection on the line after parameters")
            raise Unreadable("inline-parameters", "an inline parameters collection")
        if isinstance(value, yaml.SequenceNode):
            raise Unreadable("entry-line", "a list as parameters")
        if value.value and value.start_mark.line != value.value[0][0].start_mark.line:
            self.rules.add("entry-line")  # a property alone on a line above the entries
        first = None  # as in _text_from: every entry adds its rules
        for name, entry in value.value:
            try:
                self._text_entry(name, entry, out)
            except Unreadable as e:
                self.rules.update([e.rule] if e.rule else [])
                first = first or e
        if first:
            raise first

    def _text_entry(self, name, entry, out):
        if not isinstance(name, yaml.ScalarNode):
            raise Unreadable("explicit-key", "a collection as a parameter name")
        if isinstance(entry, yaml.ScalarNode):
            if entry.style in ("'", '"') and entry.start_mark.line != entry.end_mark.line:
                self.rules.add("unclosed-quote")
            if entry.start_mark.line > name.end_mark.line and not (entry.value == "" and entry.style in (None, "")):
                raise Unreadable("next-line", "a parameter's value on the line after it")
            if entry.start_mark.line > name.end_mark.line and self.text[entry.start_mark.index:][:1] in ("&", "!"):
                self.rules.add("entry-line")  # a property alone on the line below: no entry
            out[self._name_text(name)] = ["str", self._value_text(entry, name)]
        elif entry.flow_style:
            if entry.start_mark.line > name.end_mark.line:
                self.rules.add("entry-line")  # the line below holds no `name: value`
            lines = YAML_BREAKS.split(self.text)
            for text in lines[name.start_mark.line + 1:entry.end_mark.line + 1]:
                depth = len(text) - len(text.lstrip(" \t"))
                if text.strip() and depth <= name.start_mark.column:
                    # A line going on no deeper than the entry is an entry of its own, or a top-level line.
                    self.rules.add("top-line" if depth == 0 else "entry-line")
            # Over several lines, the text written is folded as a plain one.
            self.rows["text"].add("flow-value")
            out[self._name_text(name)] = ["str", re.sub(r"[ \t]*\r?\n\s*", " ", self._source(entry))]
        elif isinstance(entry, yaml.SequenceNode):
            raise Unreadable("block-list", "a block list under a parameter")
        else:
            self.rows["text"].add("nested")
            out[self._name_text(name)] = ["str", ""]
            self._text_parameters(name, entry, False, out)

    # The yaml reading: CSafeLoader's values.

    def _yaml_node(self):
        loader, root = self._root()
        try:
            return self._yaml_from(loader, root)
        finally:
            loader.dispose()

    def _check_values(self, value, depth=0):
        if depth > 64:
            raise Unreadable("deep", "nested deeper than 64")
        if isinstance(value, float) and value != value or value in (float("inf"), float("-inf")):
            raise Unreadable("inf-nan", ".inf or .nan")
        if isinstance(value, int) and not isinstance(value, bool) and not -2 ** 63 <= value < 2 ** 63:
            raise Unreadable("big-int", "an integer outside 64 bits")
        if isinstance(value, list):
            for v in value:
                self._check_values(v, depth + 1)
        if isinstance(value, dict):
            for k, v in value.items():
                self._check_values(k, depth + 1)
                self._check_values(v, depth + 1)

    def _merge_keys(self, node, seen):
        if id(node) in seen:
            return
        seen.add(id(node))
        if isinstance(node, yaml.MappingNode):
            for k, v in node.value:
                if k.tag in ("tag:yaml.org,2002:merge", "tag:yaml.org,2002:value"):
                    raise Unreadable("merge", "a merge or value key")
                self._merge_keys(v, seen)
        elif isinstance(node, yaml.SequenceNode):
            for v in node.value:
                self._merge_keys(v, seen)

    def _typed(self, loader, node):
        value = loader.construct_object(node, deep=True)
        self._check_values(value)
        if isinstance(node, yaml.ScalarNode) and node.tag == "tag:yaml.org,2002:timestamp":
            self.rows["yaml"].add("dates")
        return tagged(value)

    def _written(self, node):
        """A top-level name or the environment: the text written (a date's
        text without a line feed after it)."""
        if node.tag == "tag:yaml.org,2002:timestamp" and node.value.endswith("\n"):
            self.rows["yaml"].add("names-written")
            return date_text(self.loader, node)
        if node.tag != "tag:yaml.org,2002:str":
            self.rows["yaml"].add("names-written")
            # `.nan:` is the text written as a name, and yet a `.nan`, which
            # doc/reading.md says is refused: either outcome is one it names.
            try:
                self._check_values(self.loader.construct_object(node))
            except Unreadable as e:
                self.rules.add(e.rule)
        return node.value

    def _one_key_each(self, loader, pairs):
        """A mapping's (key, value) nodes as YAML's mapping holds them: keys
        that Python's dict takes for one (`true` and `TRUE`, `1` and `+1`)
        are one, in the first one's place and text, with the last value."""
        merged = {}
        for key, value in pairs:
            try:
                identity = loader.construct_object(key)
                hash(identity)
            except Exception:  # refused elsewhere, or no key a dict could hold
                identity = ("node", id(key))
            if identity in merged:
                if merged[identity][0].value != key.value:
                    self.rows["yaml"].add("names-written")
                merged[identity] = (merged[identity][0], value)
            else:
                merged[identity] = (key, value)
        return list(merged.values())

    def _yaml_from(self, loader, root):
        self.loader = loader
        classes, names, environment, parameters = ["seq", []], [], None, {}
        if empty(root):
            return document(classes, names, environment, parameters)
        first = None  # as in _text_from: every section adds its rules, a merge key's too
        try:
            self._merge_keys(root, set())
        except Unreadable as e:
            self.rules.add(e.rule)
            first = e
        if not isinstance(root, yaml.MappingNode):
            raise first or Unreadable("shape", "top level is not a mapping")
        for key, value in root.value:
            try:
                environment, classes, names, parameters = self._yaml_section(
                    loader, key, value, environment, classes, names, parameters)
            except Unreadable as e:
                self.rules.update([e.rule] if e.rule else [])
                first = first or e
            except Exception:  # what a merge key would have made: refused already
                if first is None or first.rule != "merge":
                    raise
        if first:
            raise first
        return document(classes, names, environment, parameters)

    def _yaml_section(self, loader, key, value, environment, classes, names, parameters):
        try:  # the values under it may be refused first, whatever its shape
            self._check_values(loader.construct_object(value, deep=True))
        except Unreadable as e:
            self.rules.add(e.rule)
        for scalar in scalars(value):  # and so is one that a later key replaces
            try:
                self._check_values(loader.construct_object(scalar))
            except Unreadable as e:
                self.rules.add(e.rule)
            except Exception:  # a tag that does not fit: the whole value's construction says so
                pass
        if not isinstance(key, yaml.ScalarNode) or key.value not in KEYS:
            raise Unreadable("top-key", "a key other than the three")
        if key.value == "environment":
            if not isinstance(value, yaml.ScalarNode):
                raise Unreadable("shape", "environment is not a scalar")
            if loader.construct_object(value) is None:
                self.rows["yaml"].add("null-environment")
                environment = None
            else:
                environment = self._written(value)
        elif key.value == "classes":
            classes, names = self._yaml_classes(loader, value)
        else:
            parameters = {}
            if isinstance(value, yaml.ScalarNode) and loader.construct_object(value) is None:
                return environment, classes, names, parameters
            if not isinstance(value, yaml.MappingNode):
                raise Unreadable("shape", "parameters must be a mapping")
            if any(not isinstance(name, yaml.ScalarNode) for name, _ in value.value):
                raise Unreadable(None, "a collection as a parameter name")
            for name, entry in self._one_key_each(loader, value.value):
                parameters[self._written(name)] = self._typed(loader, entry)
        return environment, classes, names, parameters

    def _yaml_classes(self, loader, value):
        if isinstance(value, yaml.ScalarNode):
            if loader.construct_object(value) is None:
                return ["seq", []], []
            raise Unreadable("shape", "classes must be a list or a mapping")
        if isinstance(value, yaml.SequenceNode):
            names = []
            for item in value.value:
                if not isinstance(item, yaml.ScalarNode) or loader.construct_object(item) is None:
                    raise Unreadable("shape", "a class list item is empty or a collection")
                names.append(self._written(item))
            return ["seq", [["str", n] for n in names]], names
        given = {}  # a class named again takes its last parameters, as YAML's mapping does
        if any(not isinstance(name, yaml.ScalarNode) for name, _ in value.value):
            raise Unreadable(None, "a class named by a collection")
        for name, parameters in self._one_key_each(loader, value.value):
            given[self._written(name)] = parameters
        pairs = {}
        for name, parameters in given.items():
            if isinstance(parameters, yaml.ScalarNode) and loader.construct_object(parameters) is None:
                pairs[name] = ["null"]
            elif isinstance(parameters, yaml.MappingNode):
                pairs[name] = self._typed(loader, parameters)
            else:
                raise Unreadable("shape", "parameters of a class must be a mapping")
        return ["map", [[["str", k], v] for k, v in pairs.items()]], list(pairs)


# --- the program's side -----------------------------------------------------

MESSAGE_HEAD = re.compile(r'^parse ENC for "[^"]*": ')


def message(run):
    """The program's message without its node name."""
    return MESSAGE_HEAD.sub("", run.stderr.rstrip("\n"))


class Runner:
    """A classification server on 127.0.0.1 and the program run against it
    with one reading's environment, many answers at a time."""

    def __init__(self, env):
        self.bodies = {}
        self.server = harness.Server(self._handle)
        self.env = dict(env, VARNOK_URL=self.server.url())

    def _handle(self, request, sock):
        body = self.bodies.get(request.target)
        sock.sendall(harness.response(200, body) if body is not None else harness.response(404, b"no such node"))

    def _one(self, answer):
        try:
            return harness.run([answer.name], env=self.env, timeout=20)
        except subprocess.TimeoutExpired:
            return None

    def run(self, answers):
        self.bodies.update({harness.NODE_PATH + a.name: a.body for a in answers})
        with ThreadPoolExecutor(max_workers=8) as pool:
            return dict(zip((a.name for a in answers), pool.map(self._one, answers)))

    def close(self):
        self.server.close()


def read_back(runs):
    """Each document the program wrote, as Puppet's exec terminus reads it."""
    written = [{"name": name, "stdout": base64.b64encode(run.stdout).decode()}
               for name, run in runs.items() if run is not None and run.status == 0]
    with tempfile.NamedTemporaryFile("w", suffix=".json") as f:
        json.dump(written, f)
        f.flush()
        out = subprocess.run([RUBY, "-EUTF-8:UTF-8", os.path.join(HERE, "differential_read.rb"), f.name],
                             stdout=subprocess.PIPE, check=True, timeout=240).stdout
    return json.loads(out)


# --- judging ----------------------------------------------------------------

def first_difference(got, want):
    """The path of the first difference between two comparable documents."""
    for key in sorted(set(got) | set(want)):
        if key not in got or key not in want:
            return f"{key} {'missing' if key not in got else 'added'}"
        g, w = got[key], want[key]
        if g == w:
            continue
        if key == "parameters" and g[0] == w[0] == "map":
            gd, wd = dict(g[1]), dict(w[1])
            if set(gd) != set(wd):
                return "parameter names"
            name = next(k for k in wd if gd[k] != wd[k])
            return "parameter " + ("enc_role" if name == ("str", "enc_role") else
                                   "enc_env" if name == ("str", "enc_env") else "value")
        return key
    return None


# Where libyaml breaks lines: its marks count lines this way.
YAML_BREAKS = re.compile(r"\r\n|[\r\n\x85\u2028\u2029]")


def texts_in(value):
    """Every text in a comparable document, names included."""
    if isinstance(value, dict):
        for v in value.values():
            yield from texts_in(v)
    elif value[0] == "str":
        yield value[1]
    elif value[0] in ("seq", "map"):
        for item in value[1]:
            yield from texts_in(item if value[0] == "seq" else ("seq", item))


def error_place(answer, error):
    """The line (as libyaml counts lines) and column where CSafeLoader stopped."""
    mark = getattr(error, "problem_mark", None)
    if mark is not None:
        line, column = mark.line, mark.column
        lines = YAML_BREAKS.split(answer.text)
        return line, (lines[line] if line < len(lines) else ""), column
    position = getattr(error, "position", None)
    if position is None:
        return -1, "", -1
    before = answer.body[:position].decode("utf-8", "replace").lstrip("\ufeff")
    lines = YAML_BREAKS.split(answer.body.decode("utf-8", "replace").lstrip("\ufeff"))
    line = len(YAML_BREAKS.findall(before))
    return line, lines[line], len(YAML_BREAKS.split(before)[-1])


def opening_place(answer, error):
    """[(line, text, column)] of the quote or flow collection that libyaml
    found unclosed, or []."""
    context = getattr(error, "context", None) or ""
    mark = getattr(error, "context_mark", None)
    if mark is None or not re.match(r"while (scanning a quoted scalar|parsing a flow (mapping|sequence))", context):
        return []
    lines = YAML_BREAKS.split(answer.text)
    return [(mark.line, lines[mark.line] if mark.line < len(lines) else "", mark.column)]


ENTRY = re.compile(r"""([ ]*)(?:'((?:[^']|'')*)'|"((?:[^"\\]|\\.)*)"|([^\s'"#][^:]*?))[ ]*:(?:[ \t]|$)""")


def entry_name(line):
    """(indent, name) of a `name: value` line, quotes undone, or None."""
    found = ENTRY.match(line)
    if found is None:
        return None
    single, double, plain = found.group(2), found.group(3), found.group(4)
    name = single.replace("''", "'") if single is not None else double if double is not None else plain.strip()
    return len(found.group(1)), name


def entry_at(lines, number, inside=False):
    """The line of the entry whose name or value holds line `number`: that
    line, or the nearest shallower entry above it, which a line of its block
    text belongs to even where it looks like an entry (and, with `inside`,
    a line of any value does); -1 for none."""
    own = None if inside else entry_name(lines[number])
    depth = len(lines[number]) - len(lines[number].lstrip(" "))
    for at in range(number - 1, -1, -1):
        found = entry_name(lines[at])
        if found and found[0] < depth:
            if own is None or lines[at][ENTRY.match(lines[at]).end():].lstrip().startswith(("|", ">")):
                return at
            break
        if lines[at].strip():
            depth = min(depth, len(lines[at]) - len(lines[at].lstrip(" ")))
    return number if own else -1


def replaced_value(answer, number, texts, got):
    """Whether line `number` lies in a parameter's value, or the
    environment's, that a later entry of the same name replaces (the
    default reading reads the parameters flat, so at any depth), and the
    program passed on none of it: the name's value holds none of the line."""
    lines = YAML_BREAKS.split(answer.text)
    if not 0 <= number < len(lines):
        return False
    at = quoted_over(lines, number)
    at = at if at >= 0 else entry_at(lines, number)
    if at < 0:
        return False
    indent, name = entry_name(lines[at])
    found = ENTRY.match(lines[number]) if at == number else None
    held = re.sub(r"\s+#.*$", "", lines[number][found.end() if found else 0:]).strip(" \t'\"")
    given = dict(got.get("parameters", ("map", ()))[1]).get(("str", "enc_env" if indent == 0 else name), ("", ""))
    if held and (held in texts or held in given[1]):
        return False
    if indent == 0:
        return name == "environment" and any(re.match(r"environment[ \t]*:", l) for l in lines[at + 1:])
    parameters, first, end = block_of(answer, "parameters")
    if not first < at < end:
        return False
    later = [entry_name(l) for l in lines[at + 1:end]]
    return any(l and l[1] == name for l in later) or any(re.match(r"parameters[ \t]*:", l) for l in lines[end:])


def written_as_is(line, column, texts):
    """Whether the place CSafeLoader stopped at lies in a text the program
    passed on as written."""
    for text in texts:
        if not text:
            continue
        at = line.find(text)
        while at != -1:
            if at <= column <= at + len(text):
                return True
            at = line.find(text, at + 1)
    # A value folded over several lines begins with the rest of its first one.
    found = re.match(r"\s*(?:-\s+|[^:]*:\s+)?", line)
    rest = line[found.end():].rstrip()
    if not rest or column < found.end():
        return False
    # A plain value holding a colon and a blank is a text as written, kept
    # or not (a later entry of the same name may replace it).
    if rest[:1] not in ("'", '"', "[", "{", "|", ">") and line[column:column + 1] == ":" and \
            line[column + 1:column + 2] in ("", " "):
        return True
    # ...and a line it continues on lies inside it, its quote aside.
    inner = rest.strip("'\"").rstrip("\\").strip()  # a `\` ending the line joins it to the next
    return any(t.startswith(rest) or len(inner) >= 3 and inner in t for t in texts)


def in_comment(line, column):
    """Whether a place lies in a comment: after a `#` that begins one, with
    no quote before it but those of whole quoted texts."""
    for hash_at in re.finditer(r"(^|[ \t]|(?<=['\"]))#", line):
        if hash_at.group(1) == "" and hash_at.start() > 0 and not re.search(
                r"(^\s*|[:-]\s+)('[^']*'|\"(?:[^\"\\]|\\.)*\")$", line[:hash_at.start()]):
            continue  # a quote that closes no quoted text begins no comment
        before = re.sub(r"'[^']*'|\"(?:[^\"\\]|\\.)*\"", "", line[:hash_at.start()])
        if not re.search(r"['\"]", before):
            return hash_at.end() <= column
    return False


def in_comment_after_quote(answer, number, line, column):
    """Whether a place lies in a comment after the closing quote, on line
    `number`, of a quoted value that opens on an entry's line above it."""
    lines = YAML_BREAKS.split(answer.text)
    if not 0 <= number < len(lines):
        return False
    at = quoted_over(lines, number)
    return at >= 0 and in_comment(lines[at][ENTRY.match(lines[at]).end():].strip()[0] + line, column + 1)


def quoted_over(lines, number):
    """The line of the entry whose quoted value opens there and is still open
    at line `number`, which may look like an entry (`..." #: x`) or stand
    at any depth; -1 for none."""
    for at in range(number - 1, -1, -1):
        value = lines[at][ENTRY.match(lines[at]).end():].strip() if entry_name(lines[at]) else ""
        quote = value[:1]
        if quote in ("'", '"'):
            above = "\n".join([value] + lines[at + 1:number])
            unescaped = above.replace("''", "") if quote == "'" else re.sub(r"\\.", "", above)
            return at if unescaped.count(quote) == 1 else -1
    return -1


def all_indented(lines):
    lines = [l for l in lines if l.strip() and not l.lstrip().startswith("#")]
    return bool(lines) and all(l[0] in " \t" for l in lines)


def passed_over(answer, number, got):
    """Whether the line where CSafeLoader stopped is an indented line at the
    top level that no value took: before the first key, after a section
    given on its key's line, or after an environment whose text ends above
    it."""
    lines = YAML_BREAKS.split(answer.text)
    if not 0 <= number < len(lines):
        return False
    if lines[number][:1] not in (" ", "\t"):  # it may stop at the key after them, read as one text with them
        above = [i for i in range(number) if lines[i].strip() and not lines[i].lstrip().startswith("#")]
        if not above or lines[above[-1]][:1] not in (" ", "\t"):
            return False
        number = above[-1]
    keys = [line for line in lines[:number] if line.strip() and line[:1] not in (" ", "\t", "#")]
    if not keys:
        return True
    key = re.match(r"(classes|parameters|environment)[ \t]*:(?:[ \t](.*))?$", keys[-1])
    if key is None:
        return False
    value = re.sub(r"(^|\s)#.*$", "", key.group(2) or "").strip()
    if key.group(1) != "environment":
        return value[:1] in ("[", "{")
    parameters = dict(got.get("parameters", ("map", ()))[1])
    environment = parameters.get(("str", "enc_env"), ("str", ""))[1]
    return value != "" and value[:1] not in ("|", ">") and lines[number].strip() not in environment


def block_of(answer, key):
    """The lines of a top-level key's block (libyaml's line breaks), as (first, end)."""
    lines = YAML_BREAKS.split(answer.text)
    top = [i for i, l in enumerate(lines) if l[:1] not in ("", " ", "\t", "#", "-")]
    block = [i for i in top if lines[i].startswith(key + ":")]
    if not block:
        return lines, 0, 0
    return lines, block[0], min([i for i in top if i > block[0]] + [len(lines)])


def deeper_entry(answer):
    """Whether a parameters entry stands deeper than the entry above it,
    whose value begins on its own line and ends there or at a closing quote
    below: YAML reads no entry there."""
    inside, above = False, None  # the indentation of an entry whose value has ended
    quoted = None  # (quote, indentation) of a quoted value going on below its entry
    for text in answer.lines:
        if quoted:
            rest = text.replace("''", "") if quoted[0] == "'" else re.sub(r"\\.", "", text)
            if quoted[0] in rest:
                after = rest[rest.index(quoted[0]) + 1:]
                above = quoted[1] if re.fullmatch(r"\s*(#.*)?", after) else None
                quoted = None
            continue
        if re.match(r"parameters\s*:\s*(#.*)?$", text):
            inside, above = True, None
            continue
        if not inside or not text.strip() or text.lstrip().startswith("#"):
            continue
        if not text[0].isspace():
            inside = False
            continue
        entry = re.match(r"(\s+)([^\s#][^:]*?|'[^']*'|\"[^\"]*\"):(?:\s+(.*))?$", text)
        if not entry:
            continue
        indent, value = len(entry.group(1)), re.sub(r"(^|\s)#.*$", "", entry.group(3) or "").strip()
        if above is not None and indent > above:
            return True
        # A block, flow or unclosed quoted value may go on below; a plain one
        # with no `: ` cannot hold a deeper entry either way.
        closed = re.fullmatch(r"'(?:[^']|'')*'|\"(?:[^\"\\]|\\.)*\"", value)
        above = indent if value and (closed or value[0] not in "|>[{'\"&*!") else None
        if value[:1] in ("'", '"') and not closed:
            written = (entry.group(3) or "").strip()
            rest = written[1:].replace("''", "") if written[0] == "'" else re.sub(r"\\.", "", written[1:])
            quoted = None if written[0] in rest else (written[0], indent)
    return False


def deeper_dash(answer):
    """Whether a `- ` line lies deeper than the class list item above it."""
    lines, first, end = block_of(answer, "classes")
    items = [l for l in lines[first + 1:end] if l.lstrip().startswith("- ")]
    if not items:
        return False
    indent = min(len(l) - len(l.lstrip()) for l in items)
    return any(len(l) - len(l.lstrip()) > indent for l in items)


def shallower_entry(answer, key, number):
    """Whether line `number` is a line of the block of `key` (classes or
    parameters), no comment, less indented than the block's first."""
    lines, first, end = block_of(answer, key)
    entries = [i for i in range(first + 1, end) if lines[i].strip() and not lines[i].lstrip().startswith("#")]
    if not entries or number not in entries:
        return False
    depth = [len(lines[i]) - len(lines[i].lstrip(" \t")) for i in (entries[0], number)]
    # Unicode white space after the indentation is trimmed with it.
    line = re.sub(f"^([ \t]*)[{UNICODE_BLANKS}]+", r"\1", lines[number])
    return depth[1] < depth[0] and (key == "classes" or entry_name(line) is not None)


def unicode_dash(answer):
    """Whether a line of the classes block holds Unicode white space between
    its indentation and a `- `."""
    lines, first, end = block_of(answer, "classes")
    return any(re.match(f"[ \t]*[{UNICODE_BLANKS}][{UNICODE_BLANKS} \t]*-( |$)", l) for l in lines[first + 1:end])


def unicode_name(answer, error):
    """Whether the block mapping YAML found broken begins with Unicode white
    space, which the reading trims before the first name, rather than with a name."""
    mark = getattr(error, "context_mark", None)
    if mark is None or getattr(error, "context", None) != "while parsing a block mapping":
        return False
    lines = YAML_BREAKS.split(answer.text)
    return mark.line < len(lines) and lines[mark.line][mark.column:mark.column + 1] in tuple(UNICODE_BLANKS)


def unicode_line(answer, error):
    """Whether the key YAML found no colon for is a line of white space
    alone, Unicode white space among it: a blank line to the reading."""
    mark = getattr(error, "context_mark", None)
    if mark is None or getattr(error, "context", None) != "while scanning a simple key":
        return False
    lines = YAML_BREAKS.split(answer.text)
    return mark.line < len(lines) and not lines[mark.line].strip(TRIMMED) and \
        any(c in UNICODE_BLANKS for c in lines[mark.line])


def inner_brackets(answer, got):
    """Whether an inline class list holds a bracket inside it, which the
    reading kept in a class name it passed on (YAML may find the list
    unclosed: `[[a]`)."""
    classes = got.get("classes", ("seq", ()))
    names = [item[1] for item in classes[1] if item[0] == "str"] if classes[0] == "seq" else []
    return any(re.match(r"classes:[ \t]*\[.*[\[\]].*\][ \t]*(#.*)?$", l) for l in answer.lines) and \
        any(re.search(r"[\[\]]", n) for n in names)


def apart_from_classes(doc):
    """A comparable document without its classes and enc_role."""
    doc = {k: v for k, v in doc.items() if k != "classes"}
    if doc.get("parameters", ("",))[0] == "map":
        doc["parameters"] = ("map", tuple(kv for kv in doc["parameters"][1] if kv[0] != ("str", "enc_role")))
    return doc


def in_class_parameters(answer, line_number, column):
    """Whether a place lies in a class's parameters in a classes mapping."""
    lines, first, end = block_of(answer, "classes")
    if end and first < line_number and in_class_flow(lines, first, line_number):
        return True
    if not first < line_number < end:
        return False
    entry = re.match(r"\s*[^-#\s](?:[^:]|:(?!\s))*:\s", lines[line_number])  # names hold `::`
    if entry and column >= entry.end():
        return True
    entries = [l for l in lines[first + 1:end] if l.strip() and not l.lstrip().startswith(("#", "-"))]
    if not entries:
        return False
    indent = min(len(l) - len(l.lstrip(" ")) for l in entries)
    line = lines[line_number]
    if len(line) - len(line.lstrip(" ")) == indent and line.lstrip(" ").startswith("- "):
        return list_of_class(lines, first, line_number, indent)
    return len(line) - len(line.lstrip(" ")) > indent or not line.strip()


def list_of_class(lines, first, line_number, indent):
    """Whether the `- ` line `line_number`, at the class names' depth, is in
    a list that is a class's value: below a class with none on its line."""
    for above in range(line_number - 1, first, -1):
        text = lines[above]
        depth = len(text) - len(text.lstrip(" "))
        if not text.strip() or text.lstrip().startswith("#") or depth > indent or text.lstrip(" ").startswith("- "):
            continue
        return depth == indent and re.match(r"\s*[^-#\s](?:[^:]|:(?!\s))*:(\s+#.*|\s*)$", text) is not None
    return False


def in_class_flow(lines, first, line_number):
    """Whether a line lies in a class's value in flow style, which goes on
    over the lines below it at any depth, the first column included."""
    for above in range(line_number - 1, first, -1):
        entry = re.match(r"\s*[^-#\s](?:[^:]|:(?!\s))*:\s+(?=[\[{])", lines[above])
        if entry:
            flow = re.sub(r"'[^']*'|\"(?:[^\"\\]|\\.)*\"", "", "\n".join(
                [lines[above][entry.end():]] + lines[above + 1:line_number]))
            return sum(flow.count(c) for c in "[{") > sum(flow.count(c) for c in "]}")
    return False


def hash_in_name(answer, texts):
    """Whether a name the program passed on holds ` #`, which YAML takes for
    a comment."""
    for text in answer.lines:
        name = re.match(r"\s*(?:-\s+)?([^:#\s](?:[^:]|:(?=\S))*):(\s|$)", text)  # names hold `::`
        if name and re.search(r"\s#", name.group(1)) and name.group(1) in texts:
            return True
    return False


def allowance_for(answer, reading, got):
    """The row of doc/reading.md that explains a difference the expected node
    cannot hold, or None."""
    if reading != "text":
        return None
    error = answer.refusal(reading)
    texts = set(texts_in(got))
    if error is None:
        for row in ("comma-cut", "deeper-dash", "inner-list"):
            if row in answer.rows[reading]:
                return row
        if unicode_dash(answer) and answer.expected[reading] is not None and \
                apart_from_classes(got) == apart_from_classes(comparable(answer.expected[reading])):
            return "unicode-dash"
        return "hash-in-name" if hash_in_name(answer, texts) else None
    if all_indented(answer.lines):
        return "all-indented"
    if any(re.match(r" *\t", line) for line in answer.lines):
        return "tab-indent"
    if re.search(r"\[\s*,|,\s*,", answer.text):
        return "empty-item"
    number, line, column = error_place(answer, error)
    # libyaml stops where an unclosed quote or flow collection runs out, and
    # names where it began: the text the program takes as written, or passes over.
    places = [(number, line, column)] + opening_place(answer, error)
    if isinstance(error, yaml.reader.ReaderError) and (
            in_comment(line, column) or in_comment_after_quote(answer, number, line, column)):
        return "comment-bytes"
    # libyaml names the character it refused; a byte that is not UTF-8 is a number past Unicode.
    refused = chr(error.character) if isinstance(error, yaml.reader.ReaderError) and isinstance(
        error.character, int) and 0 <= error.character < 0x110000 else ""
    if re.fullmatch(r"[\x00-\x08\x0b\x0c\x0e-\x1f\x7f-\x84\x86-\x9f\ufffe\uffff]", refused) and \
            any(refused in t for t in texts):  # a raw control character in a text passed on
        return "control-text"
    after_quote = re.match(rf"(.*['\"])[{UNICODE_BLANKS}][{TRIMMED}]*([ \t]#.*)?$", line)
    if after_quote and column >= len(after_quote.group(1)):
        return "unicode-blanks"  # after a closing quote: the end of the value, trimmed
    if unicode_name(answer, error):
        return "unicode-blanks"
    if unicode_line(answer, error):
        return "unicode-line"
    if inner_brackets(answer, got):
        return "inner-list"
    if any(passed_over(answer, n, got) for n, _, _ in places):
        return "top-indented"
    if deeper_dash(answer):
        return "deeper-dash"
    if deeper_entry(answer):
        return "deeper-entry"
    if shallower_entry(answer, "classes", number):
        return "shallower-class"
    if shallower_entry(answer, "parameters", number):
        return "shallower-parameter"
    if written_as_is(line, column, texts):
        return "unreadable"
    for text in answer.lines:
        value = re.sub(r"\s+#.*$", "", re.sub(r"^\s*(-\s|[^:]*:\s)?\s*", "", text)).strip()
        unescaped = re.sub(r"\\.", "", text) if value[:1] == '"' else text  # `\"` closes nothing
        if value[:1] in ("'", '"') and unescaped.count(value[0]) % 2 and value in texts:
            return "lone-quote"
    if any(written_as_is(l, c, texts) for _, l, c in places[1:]):
        return "unreadable"
    if hash_in_name(answer, texts):
        return "hash-in-name"
    if any(n >= 0 and in_class_parameters(answer, n, c) for n, _, c in places):
        return "class-parameters"
    if re.match(r"\s*['\"]?(enc_role|enc_env)['\"]?\s*:", line):
        return "replaced"
    lines = YAML_BREAKS.split(answer.text)
    entry = quoted_over(lines, number) if 0 <= number < len(lines) else -1
    if entry < 0 and 0 <= number < len(lines):
        entry = entry_at(lines, number)
    if entry >= 0 and (entry_name(lines[entry])[1] == "enc_role" or entry_name(lines[entry])[1] == "enc_env" and any(
            re.match(r"environment[ \t]*:", l) for l in lines)):
        return "replaced"
    if any(replaced_value(answer, n, texts, got) for n, _, _ in places):
        return "replaced-value"
    return None


def judge(answer, reading, run, back):
    """(outcome, kind, detail): outcome is same, explained, refused-both,
    refused-rule or unexplained; kind groups unexplained ones."""
    if run is None:
        return "unexplained", "hang (no exit within 20 s)", ""
    if run.status not in (0, 1):
        return "unexplained", f"crash (exit {run.status})", ""
    if run.status == 1:
        if run.stdout or run.stderr.count("\n") != 1 or not run.stderr.endswith("\n"):
            return "unexplained", "failure not one stderr line and no stdout", ""
        said = message(run)
        if answer.refusal(reading) is not None:
            return "refused-both", "", said
        for rule in sorted(answer.rules):
            readings, pattern, _ = REFUSALS[rule]
            if reading in readings.split() and re.search(pattern, said):
                return "refused-rule", rule, said
        kind = re.sub(r'( ?"|: | at (line|byte) \d).*$', "", said)
        return "unexplained", f"refused, CSafeLoader reads it: {kind}", said
    if run.stderr:
        return "unexplained", "success with a message", run.stderr
    got = back.get(answer.name)
    if got is None or got[0] != "map":
        return "unexplained", "document Puppet cannot read", repr(got)
    got = comparable({k[1]: v for k, v in got[1]})
    if answer.refusal(reading) is not None:
        row = allowance_for(answer, reading, got)
        if row:
            return "explained", row, ""
        return "unexplained", f"read, CSafeLoader refuses: {problem(answer.refusal(reading))}", ""
    want = answer.expected[reading]
    if want is None:
        row = allowance_for(answer, reading, got)
        if row:
            return "explained", row, ""
        rules = sorted(r for r in answer.rules if reading in REFUSALS[r][0].split())
        return "unexplained", "read, where doc/reading.md says it fails" if rules else \
            "read, though the reading cannot carry what YAML means", ", ".join(rules)
    want = comparable(want)
    if got == want:
        rows = answer.rows[reading]
        return ("explained", ", ".join(sorted(rows)), "") if rows else ("same", "", "")
    row = allowance_for(answer, reading, got)
    if row:
        return "explained", row, ""
    return "unexplained", f"read differently: {first_difference(got, want)}", ""


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def kind_of(answer, kind):
    features = answer.features()
    return kind + (f" [{', '.join(features)}]" if features else "")


def read_back_here(runs, reading):
    """As read_back, by PyYAML: every text is a text to the default reading's
    writer, and the yaml reading's writer quotes the texts CSafeLoader would
    type. Good enough to cut an example down; the test's own verdicts come
    from Puppet's reader."""
    loader = yaml.BaseLoader if reading == "text" else DatesAsText
    back = {}
    for name, run in runs.items():
        if run is not None and run.status == 0:
            try:
                back[name] = tagged(yaml.load(run.stdout, Loader=loader))
            except Exception as e:
                back[name] = ["error", str(e)]
    return back


def shrink(runner, reading, answer, kind, budget=25):
    """The answer with every line left out whose absence keeps the same kind
    of difference, or None when no line could go."""
    lines = answer.body.splitlines(keepends=True)
    best = None
    at = 0
    while at < len(lines) and budget > 0:
        budget -= 1
        trial = Answer(f"s{budget:02d}-{answer.name}", b"".join(lines[:at] + lines[at + 1:]))
        runs = runner.run([trial])
        run = runs[trial.name]
        outcome, found, detail = judge(trial, reading, run, read_back_here(runs, reading))
        if outcome == "unexplained" and kind_of(trial, found) == kind:
            lines = lines[:at] + lines[at + 1:]
            best = (trial, run, found, detail)
        else:
            at += 1
    return best


def show(value):
    return repr(value)


def report(reading, answer, run, kind, detail):
    lines = [f"  answer: {answer.body!r}"]
    if answer.refusal(reading) is not None:
        lines.append(f"  CSafeLoader: refuses: {problem(answer.refusal(reading))}")
    elif answer.error is not None:
        lines.append(f"  CSafeLoader: parses it, and its constructor refuses: {problem(answer.error)}")
    else:
        lines.append(f"  CSafeLoader: {show(answer.data)}")
        if answer.expected[reading] is not None:
            lines.append(f"  expected document: {show(answer.expected[reading])}")
    if run is not None:
        lines.append(f"  program: exit {run.status}, stdout {run.stdout.decode('utf-8', 'backslashreplace')!r}, "
                     f"stderr {run.stderr!r}")
    if detail:
        lines.append(f"  ({detail})")
    return "\n".join(lines)


class Differential(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not harness.PROGRAM:
            raise unittest.SkipTest("VARNOKC names no program")
        start = time.monotonic()
        cls.answers = [Answer(f"d{i:05d}.example.com", body)
                       for i, body in enumerate(handwritten.answers(SEED, COUNT))]
        cls.made = time.monotonic() - start

    def _reading(self, reading, env):
        runner = Runner(env)
        self.addCleanup(runner.close)
        start, cpu = time.monotonic(), children_cpu()
        runs = runner.run(self.answers)
        back = read_back(runs)
        ran, cpu = time.monotonic() - start, children_cpu() - cpu
        outcomes = collections.Counter()
        found = collections.defaultdict(list)
        for answer in self.answers:
            run = runs[answer.name]
            outcome, kind, detail = judge(answer, reading, run, back)
            outcomes[outcome] += 1
            if outcome == "explained":
                for row in kind.split(", "):
                    outcomes[f"  by {row}"] += 1
            if outcome == "refused-rule":
                outcomes[f"  by {kind}"] += 1
            if outcome == "unexplained":
                found[kind_of(answer, kind)].append((answer, run, detail))
        summary = (f"{reading} reading: {len(self.answers)} answers, made in {self.made:.1f} s, run and read back "
                   f"in {ran:.1f} s ({cpu:.1f} s of CPU): "
                   + "; ".join(f"{k.strip()} {v}" for k, v in sorted(outcomes.items())))
        print("\n" + summary, file=sys.stderr)
        if found:
            text = [summary, f"{sum(len(v) for v in found.values())} unexplained, by kind:"]
            shrunk = 0
            for kind, cases in sorted(found.items(), key=lambda kv: (-len(kv[1]), kv[0])):
                text.append(f"{kind}: {len(cases)} answers; the shortest:")
                for answer, run, detail in sorted(cases, key=lambda c: len(c[0].body))[:EXAMPLES_PER_KIND]:
                    text.append(report(reading, answer, run, kind, detail))
                    shrunk += 1
                    if shrunk > SHRUNK_KINDS:
                        continue
                    small = shrink(runner, reading, answer, kind)
                    if small is not None:
                        text.append("  cut down to the lines that keep the difference "
                                    "(read back by PyYAML for speed):")
                        text.append(report(reading, *small))
            self.fail("\n".join(text))

    def test_every_allowance_quotes_a_reading_row(self):
        # An allowance stands only as long as doc/reading.md says what it
        # quotes (the parts between "..." and "|").
        with open(os.path.join(HERE, "..", "doc", "reading.md"), encoding="utf-8") as f:
            reading = re.sub(r"\s+", " ", f.read())
        quoted = [(name, text) for name, text in ALLOWANCES.items()] + \
                 [(name, row[2]) for name, row in REFUSALS.items()]
        for name, text in quoted:
            with self.subTest(name):
                for part in re.split(r"\.\.\.|\|", text.replace("Messages:", "")):
                    if part.strip():
                        said = re.sub(r"\s+", " ", part.strip())
                        self.assertTrue(said in reading, f"doc/reading.md no longer says: {said}")

    def test_default_reading(self):
        self._reading("text", {})

    def test_yaml_reading(self):
        self._reading("yaml", {"VARNOK_DATA": "yaml"})


if __name__ == "__main__":
    unittest.main()
