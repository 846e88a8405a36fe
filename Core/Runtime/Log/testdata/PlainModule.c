/* A module for the module list's tests: built without a build id, inside a bundle. */
int PlainModuleAnswer(void) {
    return 42;
}
