// dbmanager subsystem logic.
