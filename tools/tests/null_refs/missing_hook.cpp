// A program with a weak reference that nothing defines.
[[gnu::weak]] void fixture_missingHook();

int main() {
  if (fixture_missingHook) fixture_missingHook();
  return 0;
}
