// Checks a user's database after an update run against what the run must have
// done, derived independently from the files as they were before the run.
//
//   node expect_update.mjs ORACLE_DUMP BEFORE_DIR AFTER_DIR STAGES
//
// BEFORE_DIR and AFTER_DIR each hold newzelk.mdb and zelk.mdb. STAGES is a
// comma list of the stages whose effect the run must show (e.g. "1,2,3,4,5,6,7,8");
// a table touched only by stages not listed must be exactly as before.
// Both files are read with the oracle dumper (an independent reader). The
// rules re-stated here on purpose, as a second model of the run:
//  - values pass as text: a Null text value copied becomes "" (an empty text),
//    a Null number or date stays Null; text is cut to the column's width;
//  - key comparison ignores letter case (Jet's text equality);
//  - copies append in the delivered table's physical order, first key wins.
// Prints every difference and exits 1 when there is one.
import { execFileSync } from 'node:child_process';
import path from 'node:path';

const [dumper, beforeDir, afterDir, stageList] = process.argv.slice(2);
const stages = new Set((stageList || '').split(',').filter((s) => s).map(Number));

function dump(file) {
    const out = execFileSync('node', [dumper, file], {
        env: { ...process.env, TZ: 'UTC' },
        maxBuffer: 1 << 30,
    });
    const doc = JSON.parse(out.toString('utf8'));
    const tables = new Map();
    for (const t of doc.tables)
        tables.set(t.name.toLowerCase(), t);
    return tables;
}

const delivered = dump(path.join(beforeDir, 'newzelk.mdb'));
const user = dump(path.join(beforeDir, 'zelk.mdb'));
const deliveredAfter = dump(path.join(afterDir, 'newzelk.mdb'));
const userAfter = dump(path.join(afterDir, 'zelk.mdb'));

const problems = [];
const fail = (text) => problems.push(text);

const fold = (v) => (v === null || v === undefined ? '' : String(v)).toLowerCase();
const asText = (v) => (v === null || v === undefined ? '' : String(v));
const cut = (s, n) => Array.from(s).slice(0, n).join('');

// A row as an object keyed by lower-case column name.
function rowsOf(table) {
    if (!table)
        return [];
    const names = table.columns.map((c) => c.name.toLowerCase());
    return table.rows.map((r) => Object.fromEntries(names.map((n, i) => [n, r[i]])));
}
function columnType(table, name) {
    const c = table.columns.find((col) => col.name.toLowerCase() === name);
    return c ? c.type : undefined;
}
// What copying a value through its text form stores in the target column.
function copied(value, targetType) {
    if (targetType === 'text')
        return asText(value);
    return value === undefined ? null : value;
}
const canon = (row) => JSON.stringify(Object.keys(row).sort().map((k) => [k, row[k]]));

function sameMultiset(label, expected, actual) {
    const count = new Map();
    for (const r of expected)
        count.set(canon(r), (count.get(canon(r)) || 0) + 1);
    for (const r of actual) {
        const k = canon(r);
        if (count.get(k))
            count.set(k, count.get(k) - 1);
        else
            fail(`${label}: unexpected row ${k}`);
    }
    for (const [k, n] of count)
        if (n > 0)
            fail(`${label}: missing row ${k}` + (n > 1 ? ` (${n} times)` : ''));
    if (expected.length !== actual.length)
        fail(`${label}: ${actual.length} rows, expected ${expected.length}`);
}

// The copy-missing pass on two lists of rows; returns the rows to append.
function missingRows(source, target, keys, columns, targetTable, onlyWhenNotEmpty = new Set()) {
    const present = new Set(target.map((r) => JSON.stringify(keys.map((k) => fold(r[k])))));
    const appended = [];
    for (const s of source) {
        const key = JSON.stringify(keys.map((k) => fold(s[k])));
        if (present.has(key))
            continue;
        present.add(key);
        const row = {};
        for (const c of targetTable.columns.map((col) => col.name.toLowerCase()))
            row[c] = null;
        for (const c of columns) {
            if (onlyWhenNotEmpty.has(c) && asText(s[c]) === '')
                continue;
            row[c] = copied(s[c], columnType(targetTable, c));
        }
        appended.push(row);
    }
    return appended;
}

// The delivered database is only read.
for (const [name, t] of delivered)
    sameMultiset(`delivered ${name}`, rowsOf(t), rowsOf(deliveredAfter.get(name)));

// ZELK: stage 1 appends (ids from the autonumber, in order), stage 2 fixes id 59.
{
    const before = rowsOf(user.get('zelk'));
    const after = rowsOf(userAfter.get('zelk'));
    const expectedOld = before.map((r) => ({ ...r }));
    let expectedNew = [];
    if (stages.has(1))
        expectedNew = missingRows(rowsOf(delivered.get('zelk')), before,
            ['regione'], ['regione', 'nazione', 'call', 'qth', 'data', 'anno', 'conf', 'pref'],
            user.get('zelk'));
    if (stages.has(2))
        for (const r of expectedOld)
            if (r.id === 59)
                r.regione = 'OberBayern';
    const oldIds = new Set(before.map((r) => r.id));
    sameMultiset('ZELK existing rows', expectedOld, after.filter((r) => oldIds.has(r.id)));
    const added = after.filter((r) => !oldIds.has(r.id)).sort((a, b) => a.id - b.id);
    if (added.length !== expectedNew.length)
        fail(`ZELK: ${added.length} rows appended, expected ${expectedNew.length}`);
    for (let i = 0; i < Math.min(added.length, expectedNew.length); ++i) {
        const { id, ...rest } = added[i];
        const { id: _ignored, ...want } = expectedNew[i];
        if (canon(rest) !== canon(want))
            fail(`ZELK appended #${i} (id ${id}): ${canon(rest)}, expected ${canon(want)}`);
        if (i > 0 && !(id > added[i - 1].id))
            fail(`ZELK appended ids not increasing at #${i}`);
    }
    if (stages.has(1))
        console.log(`ZELK: ${expectedNew.length} rows appended`);
}

// DL: stage 3 writes "OBERBAYERN" into the first "C" row in key order (lowest id).
{
    const before = rowsOf(user.get('dl'));
    const expected = before.map((r) => ({ ...r }));
    if (stages.has(3)) {
        const c = expected.filter((r) => fold(r.dok) === 'c').sort((a, b) => a.id - b.id)[0];
        if (c)
            c.regnm = 'OBERBAYERN';
    }
    sameMultiset('DL', expected, rowsOf(userAfter.get('dl')));
}

// ZIP: stage 4, key pfx + zip_i.
if (user.has('zip')) {
    const before = rowsOf(user.get('zip'));
    let expected = before;
    if (stages.has(4)) {
        const add = missingRows(rowsOf(delivered.get('zip')), before, ['pfx', 'zip_i'],
            ['pfx', 'zip_i', 'zip_f', 'regnr', 'regnm'], user.get('zip'));
        console.log(`ZIP: ${add.length} rows appended`);
        expected = before.concat(add);
    }
    sameMultiset('ZIP', expected, rowsOf(userAfter.get('zip')));
} else if (userAfter.has('zip')) {
    fail('ZIP: the user\'s database has a ZIP table it did not have');
}

// PREF: stage 5 rewrites the SM rows, then stage 6 appends the missing ones.
{
    let expected = rowsOf(user.get('pref')).map((r) => ({ ...r }));
    if (stages.has(5))
        for (const r of expected)
            if (fold(r.stpref) === 'sm') {
                r.country = 'Type the Call Area';
                r.search = '*';
            }
    if (stages.has(6)) {
        const add = missingRows(rowsOf(delivered.get('pref')), expected, ['pref'],
            ['pref', 'stpref', 'regnr', 'regnm', 'country', 'search'], user.get('pref'),
            new Set(['stpref', 'regnm', 'search']));
        console.log(`PREF: ${add.length} rows appended`);
        expected = expected.concat(add);
    }
    sameMultiset('PREF', expected, rowsOf(userAfter.get('pref')));
}

// STATI: stage 7 creates it with four text columns and copies every delivered row.
if (stages.has(7)) {
    const t = userAfter.get('stati');
    if (!t) {
        fail('STATI: not created');
    } else {
        const widths = { ctry: 2, info: 1, regnr: 3, regnm: 30 };
        const cols = t.columns.map((c) => [c.name, c.type, c.size]);
        const want = [['CTRY', 'text', 4], ['INFO', 'text', 2], ['REGNR', 'text', 6], ['REGNM', 'text', 60]];
        if (JSON.stringify(cols) !== JSON.stringify(want))
            fail(`STATI columns ${JSON.stringify(cols)}, expected ${JSON.stringify(want)}`);
        const expected = rowsOf(delivered.get('stati')).map((r) => Object.fromEntries(
            Object.entries(widths).map(([c, w]) => [c, cut(asText(r[c]), w)])));
        sameMultiset('STATI', expected, rowsOf(t));
        console.log(`STATI: ${expected.length} rows`);
    }
} else if (user.has('stati')) {
    sameMultiset('STATI', rowsOf(user.get('stati')), rowsOf(userAfter.get('stati')));
} else if (userAfter.has('stati')) {
    fail('STATI: exists after the run but the stage was not to leave it');
}

// TOTAL: stage 8 adds twenty Long columns, null on the rows already there.
if (user.has('total')) {
    const t = userAfter.get('total');
    const stems = ['EST', 'LAT', 'LIT', 'POL', 'CZE', 'SLO', 'HUN', 'SL', 'MAL', 'CYP'];
    const added = stems.flatMap((s) => [s + 'CONF', s + 'NCONF']);
    let expected = rowsOf(user.get('total'));
    const beforeCols = user.get('total').columns.map((c) => [c.name, c.type]);
    let wantCols = beforeCols;
    if (stages.has(8)) {
        wantCols = beforeCols.concat(added.map((n) => [n, 'long']));
        expected = expected.map((r) => ({ ...r, ...Object.fromEntries(added.map((n) => [n.toLowerCase(), null])) }));
    }
    const cols = t.columns.map((c) => [c.name, c.type]);
    if (JSON.stringify(cols) !== JSON.stringify(wantCols))
        fail(`TOTAL columns ${JSON.stringify(cols)}, expected ${JSON.stringify(wantCols)}`);
    sameMultiset('TOTAL', expected, rowsOf(t));
}

// No other table appears or disappears.
for (const name of userAfter.keys())
    if (!user.has(name) && !(name === 'stati' && stages.has(7)))
        fail(`table ${name} appeared`);
for (const name of user.keys())
    if (!userAfter.has(name))
        fail(`table ${name} disappeared`);

for (const p of problems)
    console.log('MISMATCH ' + p);
process.exit(problems.length ? 1 : 0);
