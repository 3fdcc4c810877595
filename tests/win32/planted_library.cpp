// A library that the tests put beside the test program, as a stranger could plant one beside
// the real program: only a library that the program carries may be loaded from there.
extern "C" __declspec(dllexport) int QerithPlantedAnswer() { return 42; }
