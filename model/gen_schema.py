#!/usr/bin/env python3
"""Generates the element classes from model/ElementSchema.txt.

Usage: gen_schema.py <schema file> <output folder>   writes the sources
       gen_schema.py <schema file> --list             prints the file names

Writes, below <output folder>/model/: EBBase<Name>.h (TEBBase<Name> with typed
accessors, the enumerations and the list class), EB<Name>.h (TEB<Name>, unless
the class is marked custom) and ModelClasses.cpp (structure declarations,
association accessors, class objects, registration). A file is rewritten only
when its text changes, so an edit of one class recompiles little.
"""
import os
import re
import sys

DATA_TYPES = ['dtInteger', 'dtBoolean', 'dtString', 'dtMemo', 'dtBlob', 'dtPassword', 'dtURL',
              'dtEMail', 'dtREFERENCE', 'dtDate', 'dtTime', 'dtDateTime', 'dtFloat', 'dtFloat1',
              'dtFloat2', 'dtFloat3', 'dtFloat4', 'dtCurrency', 'dtPercent', 'dtEnumFix',
              'dtEnumFixSet']
INT_KINDS = {'dtInteger', 'dtEnumFix', 'dtEnumFixSet'}
FLOAT_KINDS = {'dtFloat', 'dtFloat1', 'dtFloat2', 'dtFloat3', 'dtFloat4', 'dtCurrency', 'dtPercent',
               'dtDate', 'dtTime', 'dtDateTime'}


class SchemaError(Exception):
    pass


class Value:
    def __init__(self, name, dtype, enum, line):
        self.name, self.dtype, self.enum, self.line = name, dtype, enum, line


class Assoc:
    FIELDS = ['name', 'partner', 'max', 'ownersmax', 'form', 'table', 'selfcol', 'othercol',
              'caption', 'sort', 'inverse']

    def __init__(self, tokens, line):
        if len(tokens) != len(self.FIELDS):
            raise SchemaError('line %d: assoc needs %d fields' % (line, len(self.FIELDS)))
        for k, v in zip(self.FIELDS, tokens):
            setattr(self, k, '' if v == '-' else v)
        self.line = line
        if self.max not in ('1', 'many') or self.ownersmax not in ('1', 'many'):
            raise SchemaError('line %d: cardinality must be 1 or many' % line)
        if self.form not in ('own', 'partner', 'link'):
            raise SchemaError('line %d: storage must be own, partner or link' % line)


class Klass:
    def __init__(self, name, attrs, line):
        self.name, self.line = name, line
        self.caption = attrs.get('caption', '')
        self.sort = attrs.get('sort', '')
        self.has_list = 'list' in attrs
        self.list_comment = attrs.get('listcomment', '')
        self.links = [x for x in attrs.get('links', '').split(',') if x]
        self.custom = 'custom' in attrs
        self.values = []
        self.assocs = []


def expand_templates(raw_lines):
    """Expands template blocks; returns (line number, text) pairs."""
    out, templates, i = [], {}, 0
    while i < len(raw_lines):
        num, text = i + 1, raw_lines[i]
        stripped = text.strip()
        if stripped.startswith('template '):
            parts = stripped.split()
            name, params, defaults = parts[1], [], {}
            for p in parts[2:]:
                if '=' in p:
                    k, v = p.split('=', 1)
                    defaults[k] = v
                else:
                    params.append(p)
            body, i = [], i + 1
            while i < len(raw_lines) and raw_lines[i].strip() != 'end':
                body.append((i + 1, raw_lines[i]))
                i += 1
            if i == len(raw_lines):
                raise SchemaError('line %d: template without end' % num)
            templates[name] = (params, defaults, body)
            i += 1
            continue
        if stripped.startswith('use '):
            parts = stripped.split()
            if parts[1] not in templates:
                raise SchemaError('line %d: unknown template %s' % (num, parts[1]))
            params, defaults, body = templates[parts[1]]
            args = [p for p in parts[2:] if '=' not in p]
            keys = dict(defaults)
            keys.update(dict(p.split('=', 1) for p in parts[2:] if '=' in p))
            if len(args) != len(params):
                raise SchemaError('line %d: template %s needs %d arguments' % (num, parts[1], len(params)))
            subst = dict(zip(params, args))
            for k, v in keys.items():
                for pk, pv in subst.items():
                    v = v.replace('{%s}' % pk, pv)
                subst[k] = v
            for bnum, btext in body:
                for k, v in subst.items():
                    btext = btext.replace('{%s}' % k, v)
                if '{' in btext:
                    raise SchemaError('line %d: unreplaced key in %r' % (bnum, btext))
                out.append((num, btext))
            i += 1
            continue
        out.append((num, text))
        i += 1
    return out


def parse(path):
    with open(path, encoding='utf-8') as f:
        raw = f.read().split('\n')
    classes, link_tables, cur = [], [], None
    by_name = {}
    for num, text in expand_templates(raw):
        line = text.split('#', 1)[0].rstrip()
        if not line.strip():
            continue
        tokens = line.split()
        if not line.startswith(' '):
            cur = None
            if tokens[0] == 'class':
                attrs = {}
                for t in tokens[2:]:
                    k, _, v = t.partition('=')
                    attrs[k] = '' if v == '-' else v
                cur = Klass(tokens[1], attrs, num)
                if cur.name.lower() in by_name:
                    raise SchemaError('line %d: class %s declared twice' % (num, cur.name))
                by_name[cur.name.lower()] = cur
                classes.append(cur)
            elif tokens[0] == 'linktable':
                if len(tokens) != 4:
                    raise SchemaError('line %d: linktable <table> <col1> <col2>' % num)
                link_tables.append(tuple(tokens[1:]))
            else:
                raise SchemaError('line %d: unknown statement %s' % (num, tokens[0]))
            continue
        if cur is None:
            raise SchemaError('line %d: indented line outside a class' % num)
        if tokens[0] == 'assoc':
            cur.assocs.append(Assoc(tokens[1:], num))
        elif tokens[0] == 'values-of':
            src = by_name.get(tokens[1].lower())
            if src is None:
                raise SchemaError('line %d: values-of unknown class %s' % (num, tokens[1]))
            cur.values.extend(Value(v.name, v.dtype, list(v.enum), num) for v in src.values)
        else:
            if len(tokens) < 2 or tokens[1] not in DATA_TYPES:
                raise SchemaError('line %d: value needs a data type' % num)
            enum = tokens[2:]
            if enum and tokens[1] != 'dtEnumFix':
                raise SchemaError('line %d: only dtEnumFix values list choices' % num)
            cur.values.append(Value(tokens[0], tokens[1], enum, num))
    for c in classes:
        seen = set()
        for a in c.assocs:
            if a.partner.lower() not in by_name:
                raise SchemaError('line %d: unknown partner class %s' % (a.line, a.partner))
            if a.name.lower() in seen:
                raise SchemaError('line %d: association %s declared twice' % (a.line, a.name))
            seen.add(a.name.lower())
        names = set()
        for v in c.values:
            if v.name.lower() in names:
                raise SchemaError('line %d: value %s declared twice' % (v.line, v.name))
            names.add(v.name.lower())
    return classes, link_tables


def cpp_str(s):
    return 'QStringLiteral("%s")' % s.replace('\\', '\\\\').replace('"', '\\"')


def array_value(v):
    """("SplitNetto", 0, 4) for "SplitNetto[0..4]", else None."""
    m = re.match(r'^(\w+)\[(\d+)\.\.(\d+)\]$', v.name)
    return (m.group(1), int(m.group(2)), int(m.group(3))) if m else None


def accessor_type(dtype):
    if dtype in INT_KINDS:
        return 'int', '%s.toInt()', 'QVariant(qlonglong(v))'
    if dtype == 'dtBoolean':
        return 'bool', '%s.toBool()', 'QVariant(v)'
    if dtype in FLOAT_KINDS:
        return 'double', '%s.toDouble()', 'QVariant(v)'
    if dtype == 'dtBlob':
        return 'QByteArray', '%s.toByteArray()', 'QVariant(v)'
    return 'QString', '%s.toString()', 'QVariant(v)'


def ident(name):
    return re.sub(r'\W', '', name)


def default_expr(dtype):
    if dtype in INT_KINDS:
        return 'QVariant(qlonglong(0))'
    if dtype == 'dtBoolean':
        return 'QVariant(false)'
    if dtype in FLOAT_KINDS:
        return 'QVariant(0.0)'
    if dtype == 'dtBlob':
        return 'QVariant(QByteArray())'
    return 'QVariant(QString())'


HEADER_NOTE = '// Generated from model/ElementSchema.txt by model/gen_schema.py; do not edit.\n'


def gen_base_header(c, classes_by_name):
    out = [HEADER_NOTE, '#pragma once\n',
           '#include "entity/EntityBean.h"\n',
           '#include "entity/EntityBeanAssociation.h"\n',
           '#include "entity/EntityBeanList.h"\n',
           '#include "entity/ClassRegistry.h"\n\n']
    partners = sorted({a.partner for a in c.assocs} | {c.name})
    for p in partners:
        out.append('class TEB%s;\n' % p)
    out.append('\nclass TEBBase%s : public TEntityBean {\npublic:\n' % c.name)
    for v in c.values:
        if v.enum:
            out.append('  enum TEB%s%sType : int { %s };\n' % (c.name, v.name, ', '.join(v.enum)))
    index = 0
    member_names = set()
    for v in c.values:
        ctype, getter, setter = accessor_type(v.dtype)
        arr = array_value(v)
        if arr:
            base = arr[0]
            out.append('  %s Get%s(int index) { return %s; }\n'
                       % (ctype, base, getter % ('GetValue(%s, index)' % cpp_str(base))))
            out.append('  void Set%s(int index, %s v) { SetValue(%s, %s, index); }\n'
                       % (base, 'const %s &' % ctype if ctype in ('QString', 'QByteArray') else ctype,
                          cpp_str(base), setter))
            member_names.update({'Get' + base, 'Set' + base})
            index += arr[2] - arr[1] + 1
            continue
        arg = 'const %s &' % ctype if ctype in ('QString', 'QByteArray') else ctype + ' '
        out.append('  %s Get%s() { return %s; }\n' % (ctype, v.name, getter % ('GetValue(%d)' % index)))
        out.append('  void Set%s(%sv) { SetValue(%d, %s); }\n' % (v.name, arg, index, setter))
        member_names.update({'Get' + v.name, 'Set' + v.name})
        index += 1
    for a in c.assocs:
        p = 'TEB' + a.partner
        out.append('  TEntityBeanAssociation *%sList();\n' % a.name)
        if a.max == '1':
            out.append('  %s *Get%s();\n' % (p, a.name))
            out.append('  void Set%s(%s *bean);\n' % (a.name, p))
            names = {'Get' + a.name, 'Set' + a.name, a.name + 'List'}
        else:
            out.append('  %s *Get%s(int index);\n' % (p, a.name))
            out.append('  void Add%s(%s *bean);\n' % (a.name, p))
            names = {'Get' + a.name, 'Add' + a.name, a.name + 'List'}
        clash = names & member_names
        if clash:
            raise SchemaError('line %d: accessor %s of %s clashes' % (a.line, ', '.join(clash), c.name))
        member_names |= names
    out.append('\nprotected:\n  TEBBase%s() = default;\n  void DefineStructure() override;\n};\n' % c.name)
    for v in c.values:
        if v.enum:
            out.append('using TEB%s%sType = TEBBase%s::TEB%s%sType;\n' % (c.name, v.name, c.name, c.name, v.name))
    if c.has_list:
        out.append('\nclass TEB%sList : public TEntityBeanList {\n' % c.name)
        out.append('public:\n  explicit TEB%sList(TQVDatabaseHandler *dbHandler);\n' % c.name)
        out.append('  const TEntityBeanClass &getEntityBeanClass() const override;\n')
        out.append('  TEB%s *getItem(int index) const;\n' % c.name)
        out.append('  static const TEntityBeanListClass &StaticListClass();\n};\n')
    return ''.join(out)


def gen_class_header(c):
    return (HEADER_NOTE + '#pragma once\n#include "model/EBBase%s.h"\n\n'
            'class TEB%s : public TEBBase%s {\n  FV_ENTITY_CLASS(TEB%s)\n};\n' % (c.name, c.name, c.name, c.name))


def gen_source(classes, link_tables):
    out = [HEADER_NOTE, '#include "model/ModelClasses.h"\n', '#include "entity/ClassRegistry.h"\n',
           '#include "entity/EntitySchema.h"\n']
    for c in classes:
        out.append('#include "model/EB%s.h"\n' % c.name)
    out.append('\n')
    for c in classes:
        n = c.name
        out.append('const TEntityBeanClass &TEB%s::StaticClass() {\n' % n)
        out.append('  static const TEntityBeanClass cls("TEB%s", []() -> TEntityBean * { return new TEB%s; });\n'
                   '  return cls;\n}\n\n' % (n, n))
        out.append('void TEBBase%s::DefineStructure() {\n' % n)
        out.append('  SetVersionDBModel(1);\n  SetTableName(%s);\n  SetCaptionFields(%s);\n  SetSortFields(%s);\n'
                   % (cpp_str(n), cpp_str(c.caption), cpp_str(c.sort)))
        for v in c.values:
            call = 'AddValue(%s, %s, %s)' % (cpp_str(v.name), v.dtype, default_expr(v.dtype))
            if v.enum:
                out.append('  SetValueEnumNames(%s, {%s});\n' % (call, ', '.join(cpp_str(e) for e in v.enum)))
            else:
                out.append('  %s;\n' % call)
        for a in c.assocs:
            out.append('  Associations()->Add(this, %s, %s, TEB%s::StaticClass(), TEB%s::StaticClass(), 0, %d, 0, %d, '
                       'QString(), false, false, %s, %s, %s, %s, %s, %s, QString(), %s);\n'
                       % (cpp_str(a.inverse.lower()), cpp_str(a.name), n, a.partner,
                          1 if a.max == '1' else -1, 1 if a.ownersmax == '1' else -1, cpp_str(a.table),
                          'true' if a.form == 'own' else 'false', 'true' if a.form == 'link' else 'false',
                          cpp_str(a.selfcol), cpp_str(a.othercol), cpp_str(a.sort), cpp_str(a.caption)))
        out.append('}\n\n')
        for k, a in enumerate(c.assocs):
            p = 'TEB' + a.partner
            out.append('TEntityBeanAssociation *TEBBase%s::%sList() { return Associations()->getItem(%d); }\n'
                       % (n, a.name, k))
            if a.max == '1':
                out.append('%s *TEBBase%s::Get%s() { return static_cast<%s *>(%sList()->getItemEntityBean(0)); }\n'
                           % (p, n, a.name, p, a.name))
                out.append('void TEBBase%s::Set%s(%s *bean) { %sList()->SetItem(bean); }\n' % (n, a.name, p, a.name))
            else:
                out.append('%s *TEBBase%s::Get%s(int index) { return static_cast<%s *>(%sList()->getItemEntityBean(index)); }\n'
                           % (p, n, a.name, p, a.name))
                out.append('void TEBBase%s::Add%s(%s *bean) { %sList()->Add(bean); }\n' % (n, a.name, p, a.name))
        if c.has_list:
            out.append('\nTEB%sList::TEB%sList(TQVDatabaseHandler *dbHandler)\n'
                       '    : TEntityBeanList(dbHandler, %s, %s, %s, %s) {}\n'
                       % (n, n, cpp_str(n), cpp_str(c.caption), cpp_str(c.sort), cpp_str(c.list_comment)))
            out.append('const TEntityBeanClass &TEB%sList::getEntityBeanClass() const { return TEB%s::StaticClass(); }\n'
                       % (n, n))
            out.append('TEB%s *TEB%sList::getItem(int index) const { return static_cast<TEB%s *>(TEntityBeanList::getItem(index)); }\n'
                       % (n, n, n))
            out.append('const TEntityBeanListClass &TEB%sList::StaticListClass() {\n'
                       '  static const TEntityBeanListClass cls("TEB%sList", TEB%s::StaticClass(),\n'
                       '      [](TQVDatabaseHandler *h) -> TEntityBeanList * { return new TEB%sList(h); });\n'
                       '  return cls;\n}\n' % (n, n, n, n))
        out.append('\n')
    out.append('namespace fv::model {\n\n')
    out.append('void RegisterModelClasses() {\n  TEBClasses &r = TEBClasses::Instance();\n')
    for c in classes:
        out.append('  r.Register(TEB%s::StaticClass());\n' % c.name)
        if c.has_list:
            out.append('  r.RegisterList(TEB%sList::StaticListClass());\n' % c.name)
    out.append('}\n\n')
    out.append('const TEntitySchema &ElementSchema() {\n  static const TEntitySchema schema = [] {\n'
               '    RegisterModelClasses();\n    TEntitySchema s;\n')
    for c in classes:
        out.append('    s.AddClass(TEB%s::StaticClass());\n' % c.name)
    for t, c1, c2 in link_tables:
        out.append('    s.AddLinkTable(%s, %s, %s);\n' % (cpp_str(t), cpp_str(c1), cpp_str(c2)))
    out.append('    return s;\n  }();\n  return schema;\n}\n\n')
    out.append('QStringList DeclaredLinkColumns(const QString &className) {\n'
               '  static const QHash<QString, QStringList> links = {\n')
    for c in classes:
        out.append('      {QStringLiteral("teb%s"), {%s}},\n' % (c.name.lower(), ', '.join(cpp_str(l) for l in c.links)))
    out.append('  };\n  return links.value(className.toLower());\n}\n\n} // namespace fv::model\n')
    return ''.join(out)


def outputs(classes):
    files = ['model/ModelClasses.cpp']
    for c in classes:
        files.append('model/EBBase%s.h' % c.name)
        if not c.custom:
            files.append('model/EB%s.h' % c.name)
    return files


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    with open(path + '.tmp', 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(path + '.tmp', path)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    try:
        classes, link_tables = parse(sys.argv[1])
        by_name = {c.name.lower(): c for c in classes}
        if sys.argv[2] == '--list':
            print(';'.join(outputs(classes)))
            return
        out_dir = sys.argv[2]
        texts = {'model/ModelClasses.cpp': gen_source(classes, link_tables)}
        for c in classes:
            texts['model/EBBase%s.h' % c.name] = gen_base_header(c, by_name)
            if not c.custom:
                texts['model/EB%s.h' % c.name] = gen_class_header(c)
        for rel, text in texts.items():
            write_if_changed(os.path.join(out_dir, rel), text)
    except SchemaError as e:
        sys.exit('%s: %s' % (sys.argv[1], e))


if __name__ == '__main__':
    main()
