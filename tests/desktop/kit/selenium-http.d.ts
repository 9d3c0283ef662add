// Node loads the HTTP client by its file (the package has no export map); its types live under
// the folder's name.
declare module "selenium-webdriver/http/index.js" {
  export * from "selenium-webdriver/http";
}
