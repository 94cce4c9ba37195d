// Shared libraries that look like report modules but are not sound ones, for
// the host's checks of what it loads. Built twice:
//   NRW_ODD_DATA_EXPORTS: Imprimir and ClassDll are data, not functions;
//   NRW_ODD_THROWS: Imprimir throws something that is not a std::exception.
#if defined(NRW_ODD_DATA_EXPORTS)
extern "C" {
__attribute__((visibility("default"))) char Imprimir[64] = {0};
__attribute__((visibility("default"))) char ClassDll[64] = {0};
}
#elif defined(NRW_ODD_THROWS)
extern "C" {
__attribute__((visibility("default"))) void Imprimir(void*) { throw 42; }
__attribute__((visibility("default"))) const void* ClassDll() { return nullptr; }
}
#endif
