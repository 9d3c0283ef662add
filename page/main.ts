import "./style.css";
import { startPage } from "./frame/startup";

void startPage();
