// accounts subsystem logic.
