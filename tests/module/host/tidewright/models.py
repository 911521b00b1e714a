"""The host's settings object, with the attributes the native module reads."""

from dataclasses import dataclass, field


@dataclass
class Settings:
    profile: str = "standard"
    select: list = field(default_factory=lambda: ["TW"])
    ignore: list = field(default_factory=list)
    line_length: int = 79
    function_preferred_lines: int = 40
    function_max_lines: int = 50
    main_max_lines: int = 100
