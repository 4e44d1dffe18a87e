int fixture_libHook() { return 0; }
