// intake subsystem logic.
