// Compiled into a library whose folder has no code yet.
