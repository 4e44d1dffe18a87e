// Reaches the library's hook through a weak reference only.
[[gnu::weak]] int fixture_libHook();

int main() { return fixture_libHook ? fixture_libHook() : 1; }
