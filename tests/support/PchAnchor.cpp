// The source the tests' precompiled header is built with; it has no code of its own.
