// mapping subsystem logic.
