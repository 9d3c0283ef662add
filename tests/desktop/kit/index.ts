// The kit for tests of the real program: see tests/desktop/README.md.
export * from "./database";
export * from "./paths";
export * from "./program";
export * from "./screen";
export * from "./wait";
export * from "./file-dialog";
export * from "./processes";
