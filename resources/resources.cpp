// The shipped files live in the Qt resources attached to this library.
