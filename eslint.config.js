import js from "@eslint/js";
import prettier from "eslint-config-prettier";
import vue from "eslint-plugin-vue";
import globals from "globals";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["build/", "dist/", "node_modules/"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  ...vue.configs["flat/recommended"],
  {
    files: ["**/*.vue"],
    languageOptions: { parserOptions: { parser: tseslint.parser } },
  },
  {
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    rules: {
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
      // Screens are named by their file, as the router imports them.
      "vue/multi-word-component-names": "off",
    },
  },
  {
    // Tests mount small throw-away components beside the one under test.
    files: ["**/*.test.ts", "tests/**"],
    rules: { "vue/one-component-per-file": "off" },
  },
  ...importDirection(),
  prettier,
);

// The page's folders import one way: app → screens → toolkit, engine, service client → data →
// shell bindings. Screens may use each other; the engine may name the service client's types.
function importDirection() {
  const screens = ["chat", "library", "presets", "transfer", "service"];
  const everything = ["app", "toolkit", "engine", "data", "shell", ...screens];
  const rule = (folder, files, allowed, typesOnly = [], ignores = []) => ({
    files,
    ignores: ["page/**/*.test.ts", "page/**/testing/**", ...ignores],
    rules: {
      "@typescript-eslint/no-restricted-imports": [
        "error",
        {
          patterns: everything
            .filter((other) => other !== folder && !allowed.includes(other))
            .map((other) => ({
              group: [`@/${other}/*`],
              message: `page/${folder}/ imports only ${allowed.join(", ") || "nothing of the page"}.`,
              allowTypeImports: typesOnly.includes(other),
            })),
        },
      ],
    },
  });
  const below = ["data", "shell"];
  return [
    rule("shell", ["page/shell/**"], []),
    rule("data", ["page/data/**"], ["shell"]),
    rule("toolkit", ["page/toolkit/**"], below),
    rule("engine", ["page/engine/**"], below, ["service"]),
    // The service client; its screens and their composables (`use-*.ts`) sit beside it.
    rule("service", ["page/service/**/*.ts"], below, [], ["page/service/use-*.ts"]),
    ...screens.map((screen) =>
      rule(screen, screen === "service" ? ["page/service/**/*.vue", "page/service/use-*.ts"] : [`page/${screen}/**`], [
        "toolkit",
        "engine",
        "service",
        ...below,
        ...screens,
      ]),
    ),
  ];
}
