// Reports (a) to (d) of bench-engine in DuckDB, on the demo survey that
// bench-engine --peers exported, in two layouts named for what they read:
//   - "events joined to weights": the diary events (respondent, station,
//     survey, day, first and last segment, quarter-hours) joined to the
//     respondents for the weight;
//   - "events with their weights": the same events, each carrying its
//     respondent's weight (no join).
// Each report is one SQL statement. Checks that DuckDB's figures equal the
// engine's to 1e-9 (relative) and times every engine in interleaved
// rounds: each round runs each of them once per report (the engine on one
// thread and on two, and SQLite, in bench-engine --serve; DuckDB here on
// one thread and on two), in an order that turns about every round. Each
// ratio is the median of per-round ratios to the engine on as many
// threads (SQLite, which has one, to the engine on one).
//
//   node bench/peers/compare.mjs DATA_DIR NODE_MODULES_DIR BENCH_ENGINE
// (bench/peer-comparison runs it; see there.)

import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { createRequire } from 'node:module';

const [dataDir, modulesDir, benchEngine] = process.argv.slice(2);
const require = createRequire(join(modulesDir, 'index.js'));
const { DuckDBInstance } = require('@duckdb/node-api');

const engine = JSON.parse(readFileSync(join(dataDir, 'engine.json'), 'utf8'));
const rounds = Number(process.env.TAVRO_PEER_ROUNDS || 9);

const instance = await DuckDBInstance.create(':memory:');
const db = await instance.connect();
const rows = async (sql) => (await db.runAndReadAll(sql)).getRows();

const csv = (f) => `read_csv('${join(dataDir, f)}', header = true)`;
await db.run(`CREATE TABLE resp AS SELECT * FROM ${csv('respondents.csv')}`);
await db.run(`CREATE TABLE ev AS SELECT * FROM ${csv('events.csv')}`);
await db.run(`CREATE TABLE evw AS SELECT e.*, r.weight FROM ev e JOIN resp r USING (rid)`);
// All radio's listening: each respondent's runs of segments, a segment that
// records of several stations share once.
await db.run(`CREATE TABLE tsa AS SELECT * FROM ${csv('tsa.csv')}`);
await db.run(`CREATE TABLE tsaw AS SELECT t.*, r.weight FROM tsa t JOIN resp r USING (rid)`);
await db.run(`CREATE TABLE stations AS SELECT * FROM ${csv('stations.csv')}`);
const names = new Map((await rows('SELECT id, name FROM stations')).map(([id, n]) => [Number(id), n]));

const { mondayFirst: a0, mondayLast: z0, station } = engine;
const cases = [
  { n: 1, window: false, ages: false },
  { n: 4, window: false, ages: false },
  { n: 1, window: true, ages: false },
  { n: 1, window: false, ages: true },
];

// The one SQL statement of a report in a layout.
function statement(c, layout) {
  const surveys = engine.surveys.slice(0, c.n).join(', ');
  const joined = layout === 'joined';
  // The events with their weight: joined, or stored with them.
  const from = joined ? 'ev e JOIN resp r USING (rid)' : 'evw e';
  const tsaFrom = joined ? 'tsa e JOIN resp r USING (rid)' : 'tsaw e';
  const w = joined ? 'r.weight' : 'e.weight';
  let where = `e.survey_id IN (${surveys})`;
  let qh = 'e.qh';
  if (c.window) {
    where += ` AND e.day = 0 AND e.first <= ${z0} AND e.last >= ${a0}`;
    qh = `(least(e.last, ${z0}) - greatest(e.first, ${a0}) + 1)`;
  }
  if (!c.ages) {
    // Rows: one per station listened to (station, reach, weighted
    // quarter-hours), and one with station NULL for all radio (reach,
    // weighted quarter-hours) and the population.
    return `WITH e AS (SELECT e.rid, e.station, ${w} AS w, ${w} * ${qh} AS q FROM ${from} WHERE ${where}),
      per AS (SELECT rid, station, any_value(w) AS w, sum(q) AS q FROM e GROUP BY rid, station)
    SELECT station, sum(w), sum(q), NULL FROM per GROUP BY station
    UNION ALL
    SELECT NULL,
      (SELECT sum(w) FROM (SELECT rid, any_value(w) AS w FROM e GROUP BY rid)),
      (SELECT sum(${w} * ${qh}) FROM ${tsaFrom} WHERE ${where}),
      (SELECT sum(weight) FROM resp WHERE survey_id IN (${surveys}))`;
  }
  // Rows the age groups: population, reach, the station's and all radio's
  // weighted quarter-hours.
  return `WITH people AS (SELECT rid, weight, agegroup FROM resp
                          WHERE survey_id IN (${surveys}) AND agegroup IS NOT NULL),
    own AS (SELECT e.rid, sum(${w} * ${qh}) AS q FROM ${from} WHERE ${where} AND e.station = ${station} GROUP BY e.rid),
    everything AS (SELECT e.rid, sum(${w} * ${qh}) AS q FROM ${tsaFrom} WHERE ${where} GROUP BY e.rid)
  SELECT p.agegroup, sum(p.weight), sum(p.weight) FILTER (WHERE own.rid IS NOT NULL), sum(own.q), sum(everything.q)
  FROM people p LEFT JOIN own USING (rid) LEFT JOIN everything USING (rid) GROUP BY 1`;
}

// The figures of one report: label -> [reach, reach %, hours, share].
async function figures(c, layout) {
  const div = c.n * 1000;
  const answer = await rows(statement(c, layout));
  const out = new Map();
  if (!c.ages) {
    const byStation = new Map([...names.keys()].map((id) => [id, [0, 0]]));
    let tsaReach = 0, tsaQh = 0, pop = 0;
    for (const [st, reach, q, p] of answer) {
      if (st === null) [tsaReach, tsaQh, pop] = [reach ?? 0, q ?? 0, p ?? 0];
      else byStation.set(Number(st), [reach, q]);
    }
    const tsaHours = tsaQh / 4 / div;
    for (const [id, [reach, q]] of byStation) {
      const r = reach / div, h = q / 4 / div, p = pop / div;
      out.set(names.get(id), [r, p > 0 ? (r / p) * 100 : 0, h, tsaHours > 0 ? (h / tsaHours) * 100 : 0]);
    }
    const r = tsaReach / div, p = pop / div;
    out.set(`zz(${c.n})Total`, [r, p > 0 ? (r / p) * 100 : 0, tsaHours, tsaHours > 0 ? 100 : 0]);
    return out;
  }
  const labels = engine.ageGroups;
  const total = [0, 0, 0, 0];
  for (const [k, pop, reach, own, all] of answer) {
    const v = [pop ?? 0, reach ?? 0, own ?? 0, all ?? 0];
    v.forEach((x, i) => (total[i] += x));
    out.set(labels[Number(k)], [v[1] / div, v[0] > 0 ? (v[1] / v[0]) * 100 : 0, v[2] / 4 / div,
      v[3] > 0 ? (v[2] / v[3]) * 100 : 0]);
  }
  out.set('zz(1)Total', [total[1] / div, total[0] > 0 ? (total[1] / total[0]) * 100 : 0, total[2] / 4 / div,
    total[3] > 0 ? (total[2] / total[3]) * 100 : 0]);
  return out;
}

function difference(mine, theirs) {
  let worst = Object.keys(theirs).length === mine.size ? 0 : 1;
  for (const [label, f] of mine) {
    const t = theirs[label];
    if (!t) return 1;
    f.forEach((x, i) => {
      worst = Math.max(worst, Math.abs(x - t[i]) / Math.max(Math.abs(t[i]), 1e-9));
    });
  }
  return worst;
}

// bench-engine --serve: one timed run per line asked.
const served = spawn(benchEngine, ['--serve'], { stdio: ['pipe', 'pipe', 'inherit'] });
const answers = createInterface({ input: served.stdout })[Symbol.asyncIterator]();
async function serve(line) {
  served.stdin.write(line + '\n');
  const { value, done } = await answers.next();
  if (done) throw new Error(`bench-engine --serve ended before answering "${line}"`);
  return Number(value);
}
async function timed(f) {
  const t0 = performance.now();
  await f();
  return performance.now() - t0;
}

const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const fmt = (ms) => (ms < 10 ? ms.toFixed(2) : ms < 100 ? ms.toFixed(1) : ms.toFixed(0)) + ' ms';
const ratio = (r) => r.toFixed(r < 10 ? 1 : 0) + 'x';
let failed = false;
const diffs = [];
for (let i = 0; i < cases.length; ++i) {
  const e = engine.cases[i];
  diffs.push(e.sqliteDiff);
  for (const layout of ['joined', 'stored']) {
    const d = difference(await figures(cases[i], layout), e.figures);
    diffs.push(d);
    if (!(d <= 1e-9)) {
      failed = true;
      console.error(`${e.name}: DuckDB (${layout}) differs from the engine by ${d.toExponential(2)}`);
    }
  }
}

// DuckDB on `threads` threads.
let duckThreads = 0;
async function duck(c, layout, threads) {
  if (threads !== duckThreads) {
    await db.run(`SET threads = ${threads}`);
    duckThreads = threads;
  }
  return timed(() => figures(c, layout));
}

const loadBefore = loadavg();
// Per report and engine: the times of every round.
const engines = ['engine1', 'engine2', 'sqlite', 'joined1', 'stored1', 'joined2', 'stored2'];
const runs = cases.map(() => Object.fromEntries(engines.map((n) => [n, []])));
for (let i = 0; i < cases.length; ++i) {
  await serve(`engine ${i} 1`); // warm up every engine once
  await serve(`sqlite ${i}`);
  await duck(cases[i], 'joined', 1);
  await duck(cases[i], 'stored', 2);
}
for (let round = 0; round < rounds; ++round) {
  for (let i = 0; i < cases.length; ++i) {
    const order = engines.map((_, k) => engines[(k + round) % engines.length]);
    for (const n of round % 2 ? order.reverse() : order) {
      let ms;
      if (n === 'engine1') ms = await serve(`engine ${i} 1`);
      else if (n === 'engine2') ms = await serve(`engine ${i} 2`);
      else if (n === 'sqlite') ms = await serve(`sqlite ${i}`);
      else ms = await duck(cases[i], n.slice(0, -1), Number(n.slice(-1)));
      runs[i][n].push(ms);
    }
  }
}
served.stdin.end();
const loadAfter = loadavg();

console.log(`Demo survey, ${engine.respondentsPerSurvey.toLocaleString('en')} respondents per survey; ` +
  `${rounds} interleaved rounds; times are medians, ratios (peer / engine on as many threads; ` +
  'SQLite / engine on one) medians of the per-round ratios; one SQL statement per report.');
console.log(`Load average before ${loadBefore.map((x) => x.toFixed(2)).join(' ')}, ` +
  `after ${loadAfter.map((x) => x.toFixed(2)).join(' ')}.`);
console.log('| Report | threads | engine | DuckDB, events joined to weights | DuckDB, events with their weights | SQLite |');
console.log('|---|---|---|---|---|---|');
for (let i = 0; i < cases.length; ++i) {
  const r = runs[i];
  const vs = (n, base) => `${fmt(median(r[n]))} (${ratio(median(r[n].map((t, k) => t / r[base][k])))})`;
  for (const t of [1, 2]) {
    console.log(`| ${engine.cases[i].name} | ${t} | ${fmt(median(r['engine' + t]))} | ` +
      `${vs('joined' + t, 'engine' + t)} | ${vs('stored' + t, 'engine' + t)} | ` +
      `${t === 1 ? vs('sqlite', 'engine1') : '-'} |`);
  }
}
console.log(`Largest relative difference of any figure from the engine's: ${Math.max(...diffs).toExponential(1)} (at most 1e-9 allowed).`);
process.exit(failed ? 1 : 0);
