"""Goal lines for the benchmarks: every goal as a ratio to its anchor measured in the same run,
the median of the per-round ratios with their spread, and met or not."""
import platform
import statistics


def processor_name():
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def _met(value, op, goal):
    return {"<=": value <= goal, "<": value < goal, ">=": value >= goal}[op]


class Goals:
    def __init__(self):
        self.missed = []

    def ratio(self, name, values, anchors, op, goal, unit=""):
        """values[i] against anchors[i], measured in the same round."""
        middle = self._paired(name, values, anchors, unit)
        if middle is None:
            return
        met = _met(middle, op, goal)
        print(f"goal {op} {goal}  {'met' if met else 'NOT MET'}")
        if not met:
            self.missed.append(name)

    def bound(self, name, values, anchors):
        """A figure that sets a floor under a goal on this machine, paired like a goal but not one."""
        if self._paired(name, values, anchors, "") is not None:
            print("floor, no goal")

    def _paired(self, name, values, anchors, unit):
        """Prints the start of a paired line and returns the median of the per-round ratios."""
        per_round = [v / a for v, a in zip(values, anchors) if a > 0]
        if not per_round:
            self.note(f"{name}: nothing measured")
            return None
        middle = statistics.median(per_round)
        spread = f"{min(per_round):.2f}-{max(per_round):.2f}" if len(per_round) > 1 else "-"
        print(f"{name:78s} {statistics.median(values):9.3f}{unit} anchor {statistics.median(anchors):9.3f}{unit} "
              f"ratio {middle:5.2f} ({spread}) ", end="")
        return middle

    def limit(self, name, value, op, goal):
        met = _met(value, op, goal)
        print(f"{name:78s} {value:9.3f} goal {op} {goal}  {'met' if met else 'NOT MET'}")
        if not met:
            self.missed.append(name)

    def note(self, text):
        print(f"  ({text})")

    def finish(self):
        print("all goals met" if not self.missed else f"goals not met: {len(self.missed)}")
        return 0
