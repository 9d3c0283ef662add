import { createApp } from "vue";
import App from "./frame/App.vue";
import "./style.css";

createApp(App).mount("#app");
