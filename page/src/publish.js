// The page's one global.
root.OrvessaNight = Object.freeze({ start, paint, setRamp });
