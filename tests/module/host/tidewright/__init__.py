"""Stand-in for the host package: just what the native module calls back."""
