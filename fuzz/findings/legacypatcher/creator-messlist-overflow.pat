qor v2;¶#N vpatcher 10 59 610 459;
#P window setfontline­ou9;
#P window setfontline­ount 1;
#Pr 20 20 200 200;
#N newex ‹ßÎÄõÜ¯ newex 50 50 50 196617 metro 100400P newex 50 100 5 196308 print;
#P :hidden newex 150 100 50 1966ÄÄÄÄÄÄÄÄÄÄ
#P fasten 1 0 2 qor v2;
#N0  vpatcher 10 65