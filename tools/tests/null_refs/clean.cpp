// Weak references that resolve: a hook defined in another source, and a thread-local variable
// with constant initialisation there (its init function stays an undefined weak reference,
// which is the compiler's, not a null of the program).
#include <string>

[[gnu::weak]] int fixture_presentHook();
extern thread_local int fixture_counter;
extern thread_local std::string fixture_text;

int main() {
  const int hook = fixture_presentHook ? fixture_presentHook() : 1;
  return hook + fixture_counter + static_cast<int>(fixture_text.size());
}
