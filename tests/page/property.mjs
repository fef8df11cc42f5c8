// Runs fast-check properties from a fixed seed, so a failure shows again on the next run and on
// any machine. ORVESSA_SEED picks another seed (and ORVESSA_PATH a counterexample's path, to go
// straight to it); ORVESSA_RUNS raises or lowers the number of cases.
import fc from 'fast-check';

const DEFAULT_SEED = 20240611;

function fromEnv(name, fallback) {
  const text = process.env[name];
  if (text === undefined || text === '') return fallback;
  const value = Number(text);
  if (!Number.isInteger(value)) throw new Error(`${name} must be a whole number, not ${JSON.stringify(text)}`);
  return value;
}

export const SEED = fromEnv('ORVESSA_SEED', DEFAULT_SEED);

// Time each 100 cases may take before the run counts as failed: far above what they need (well under
// a second here), so that a loaded machine still runs every case asked for.
const BUDGET_PER_100_MS = 30000;

// Asserts `property` over `runs` cases (ORVESSA_RUNS overrides). A failure names the seed and the
// path of the shrunk counterexample, with the command line that replays it. A run cut short by
// the time budget fails too: a property that ran only some of its cases has not shown that it
// holds. (A budget that runs out while a counterexample shrinks reports the smallest one so far.)
export function holds(property, { runs = 100, budgetMs = undefined } = {}) {
  const path = process.env.ORVESSA_PATH || undefined;
  const numRuns = fromEnv('ORVESSA_RUNS', runs);
  const limit = budgetMs ?? Math.max(1, numRuns / 100) * BUDGET_PER_100_MS;
  fc.assert(property, {
    seed: SEED,
    path,
    numRuns,
    interruptAfterTimeLimit: limit,
    markInterruptAsFailure: true,
    reporter(details) {
      if (!details.failed) return;
      if (details.counterexamplePath === null) {
        throw new Error(`property interrupted after ${details.numRuns} of ${numRuns} cases: ` +
          `the time budget of ${limit} ms ran out (seed ${details.seed})`);
      }
      const why = details.errorInstance instanceof Error ? details.errorInstance.message : String(details.errorInstance);
      throw new Error(`${why}\nproperty failed; replay with ORVESSA_SEED=${details.seed} ` +
        `ORVESSA_PATH=${details.counterexamplePath}\n${fc.defaultReportMessage(details)}`,
      { cause: details.errorInstance });
    },
  });
}

export { fc };
