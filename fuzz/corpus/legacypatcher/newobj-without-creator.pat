qor v2;
#N vpatcher 0 0 400 400;
#P newobj 30 30 60 196617 t b;
#P pop;
