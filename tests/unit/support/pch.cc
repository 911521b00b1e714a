// The source that owns the test programs' precompiled header; it holds nothing
// of its own.
