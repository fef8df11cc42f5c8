// Reading the host's debug log: shared by the Wine harness and the smoke test, which runs on Windows
// too and so cannot load the harness (it starts Wine when it loads).

// [{ tick, text, raw }] per line; a continuation line without a tick has tick null.
export function parseLog(text) {
  return text
    .split('\n')
    .slice(0, -1)
    .map((raw) => {
      const m = /^(\d+) (.*)$/s.exec(raw);
      return m ? { tick: Number(m[1]), text: m[2], raw } : { tick: null, text: raw, raw };
    });
}
