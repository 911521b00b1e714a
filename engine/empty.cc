// Stands in for an engine library that has no sources yet.
