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

// Asserts `property` over `runs` cases (ORVESSA_RUNS overrides). A failure names the seed and the
// path of the shrunk counterexample, with the command line that replays it.
export function holds(property, { runs = 100 } = {}) {
  const path = process.env.ORVESSA_PATH || undefined;
  fc.assert(property, {
    seed: SEED,
    path,
    numRuns: fromEnv('ORVESSA_RUNS', runs),
    // Shrinking a large counterexample can take long; past this the smallest found so far is
    // reported. (A run that passes takes a small part of it.)
    interruptAfterTimeLimit: 20000,
    reporter(details) {
      if (!details.failed) return;
      const why = details.errorInstance instanceof Error ? details.errorInstance.message : String(details.errorInstance);
      throw new Error(`${why}\nproperty failed; replay with ORVESSA_SEED=${details.seed} ` +
        `ORVESSA_PATH=${details.counterexamplePath}\n${fc.defaultReportMessage(details)}`,
      { cause: details.errorInstance });
    },
  });
}

export { fc };
