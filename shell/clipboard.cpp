// The "life-pattern:" clipboard text of copied blocks.
