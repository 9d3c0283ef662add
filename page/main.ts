import "./style.css";
import { startPage } from "./app/startup";

void startPage();
